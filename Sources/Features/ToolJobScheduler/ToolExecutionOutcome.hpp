#pragma once

#include <string>
#include <variant>

#include "KitAgentTool/ToolCallResult.hpp"

namespace kivo::tool_job_scheduler {

// How the task of one tool job ended. The scheduler turns it into the job's final status and result.
struct ToolExecutionOutcome {
  // The tool returned a result (stamped with the moment it returned and the run's duration).
  struct Completed {
    kit_agent_tool::ToolCallResult result;
  };
  // The tool threw; the message is the error's description.
  struct Failed {
    std::string message;
  };
  // The tool threw while its task was cancelled, or the job was cancelled before it started.
  struct Cancelled {
    std::string message;
  };
  // The tool threw the shell's time-out error while its task was not cancelled.
  struct TimedOut {
    std::string message;
  };

  using Payload = std::variant<Completed, Failed, Cancelled, TimedOut>;
  Payload payload;

  template <class Case>
  const Case* as() const noexcept {
    return std::get_if<Case>(&payload);
  }
};

}  // namespace kivo::tool_job_scheduler
