#pragma once

#include <memory>
#include <string>

#include "KitAgentTool/ToolExecutionContext.hpp"

namespace kivo::tool_job_scheduler {

class ToolExecutionManager;

// Carries a running tool's output and progress to its job. Made once per job start and captured by
// that job's reporting closures, which hop to the main actor; it holds the manager weakly, so a tool
// that keeps its context does not keep the manager, and reports after the manager is gone are dropped.
class ToolJobEventBridge : public std::enable_shared_from_this<ToolJobEventBridge> {
 public:
  explicit ToolJobEventBridge(std::weak_ptr<ToolExecutionManager> owner) : owner_(std::move(owner)) {}

  kit_agent_tool::ToolExecutionContext::OutputReporter outputReporter(std::string jobID);
  kit_agent_tool::ToolExecutionContext::ProgressReporter progressReporter(std::string jobID);

 private:
  std::weak_ptr<ToolExecutionManager> owner_;
};

}  // namespace kivo::tool_job_scheduler
