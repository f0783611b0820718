#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "KitAgentTool/ToolCall.hpp"
#include "KitAgentTool/ToolCallResult.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::provider_tool_manager {

// Where a tool job stands. The last four are terminal: a terminal job never changes again.
enum class ToolJobStatus { queued, running, waitingForUser, cancelling, completed, failed, cancelled, timedOut };

// The raw text is the case name; fromString matches exactly.
std::string_view toString(ToolJobStatus status) noexcept;
std::optional<ToolJobStatus> toolJobStatusFromString(std::string_view text) noexcept;

// The stream a chunk of a job's output came from. (The enumerators carry an underscore because the
// C library defines `stdout` and `stderr` as macros; the raw texts are "stdout" and "stderr".)
enum class ToolOutputStream { stdout_, stderr_ };

std::string_view toString(ToolOutputStream stream) noexcept;
std::optional<ToolOutputStream> toolOutputStreamFromString(std::string_view text) noexcept;

// The last progress report of a running tool, exactly as the tool gave it.
struct ToolJobProgress {
  std::string message;
  std::optional<std::int64_t> completed;
  std::optional<std::int64_t> total;
  std::optional<double> fraction;

  friend bool operator==(const ToolJobProgress&, const ToolJobProgress&) = default;
};

// One execution of one tool call, tracked from hand-over to its end. Identified by `id`.
struct ToolJob {
  std::string id;
  platform::foundation::UUID conversationID;
  std::optional<platform::foundation::UUID> turnID;
  kit_agent_tool::ToolCall toolCall;
  ToolJobStatus status = ToolJobStatus::queued;
  platform::foundation::Date createdAt;
  std::optional<platform::foundation::Date> startedAt;
  platform::foundation::Date updatedAt;
  std::optional<platform::foundation::Date> completedAt;
  std::string latestOutput;
  std::optional<ToolJobProgress> latestProgress;
  std::int64_t outputByteCount = 0;
  std::optional<std::int32_t> exitCode;
  std::optional<std::string> errorMessage;

  friend bool operator==(const ToolJob&, const ToolJob&) = default;
};

// What a tool manager with a job system tells job observers each time a job is made or changes.
// Every job carried is the job after the change; `jobID` equals the id of `snapshot`.
struct ToolJobEvent {
  struct Restored {
    std::vector<ToolJob> jobs;
  };
  struct Created {
    ToolJob job;
  };
  struct Started {
    ToolJob job;
  };
  struct Output {
    std::string jobID;
    ToolOutputStream stream;
    std::string chunk;
    ToolJob snapshot;
  };
  struct Progress {
    std::string jobID;
    ToolJobProgress progress;
    ToolJob snapshot;
  };
  struct WaitingForUser {
    ToolJob job;
  };
  struct Completed {
    std::string jobID;
    kit_agent_tool::ToolCallResult result;
    ToolJob snapshot;
  };
  struct Failed {
    std::string jobID;
    kit_agent_tool::ToolCallResult result;
    ToolJob snapshot;
  };
  struct Cancelled {
    std::string jobID;
    kit_agent_tool::ToolCallResult result;
    ToolJob snapshot;
  };
  struct TimedOut {
    std::string jobID;
    kit_agent_tool::ToolCallResult result;
    ToolJob snapshot;
  };

  using Payload = std::variant<Restored, Created, Started, Output, Progress, WaitingForUser, Completed, Failed,
                               Cancelled, TimedOut>;
  Payload payload;

  template <class Case>
  const Case* as() const noexcept {
    return std::get_if<Case>(&payload);
  }
};

}  // namespace kivo::provider_tool_manager
