#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BuiltInFileTools/BuiltInTool.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::background_tasks {

class BackgroundTaskRegistry;

// "stop_background_task": ends a command that run_command moved to the background, with its whole
// process tree, and answers the task's state. Medium risk, one at a time in its scope.
//
// A call run for a conversation reaches only that conversation's tasks: the id of a task another
// conversation started fails as an unknown id would, so one conversation can neither stop nor
// learn of another's tasks.
class StopBackgroundTaskTool final : public built_in_file_tools::BuiltInTool {
 public:
  // Called on the main actor; none when there is no registry (any more).
  using RegistryProvider = std::function<std::shared_ptr<BackgroundTaskRegistry>()>;

  explicit StopBackgroundTaskTool(RegistryProvider registryProvider);

  // "停止后台任务 " and the first 8 characters of the task id; "停止后台任务" without one.
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;

  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const override;

 private:
  // With a conversation, tasks of other conversations count as unknown.
  platform::async::Task<std::string> stop(kit_agent_tool::ToolArgumentDictionary arguments,
                                          std::optional<platform::foundation::UUID> conversationID) const;

  RegistryProvider registryProvider_;
};

}  // namespace kivo::background_tasks
