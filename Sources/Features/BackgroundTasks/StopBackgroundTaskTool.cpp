#include "BackgroundTasks/StopBackgroundTaskTool.hpp"

#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "BuiltInFileTools/BuiltInToolArguments.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::background_tasks {

using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionError;
using platform::async::Task;
using platform::foundation::UUID;

namespace {

constexpr const char* toolName = "stop_background_task";

ToolExecutionError failure(std::string reason) {
  return ToolExecutionError::executionFailed(toolName, std::move(reason));
}

built_in_file_tools::BuiltInToolDefinition definition() {
  using platform::json::Json;
  Json taskID = {{"type", "string"},
                 {"description",
                  "The background task ID returned by run_command when it moved the command to the "
                  "background."}};
  return built_in_file_tools::BuiltInToolDefinition{
      .name = toolName,
      .description =
          "Stop a background task started by run_command. The whole process tree is terminated. Returns "
          "the task's final state.",
      .inputSchema = std::make_shared<const Json>(Json{{"type", "object"},
                                                       {"properties", Json{{"task_id", std::move(taskID)}}},
                                                       {"required", Json::array({"task_id"})}}),
      .riskLevel = kit_agent_tool::CommandRiskLevel::medium,
      .executionCapability = kit_agent_tool::ToolExecutionCapability::serialSideEffect,
  };
}

}  // namespace

StopBackgroundTaskTool::StopBackgroundTaskTool(RegistryProvider registryProvider)
    : built_in_file_tools::BuiltInTool(definition()), registryProvider_(std::move(registryProvider)) {}

std::string StopBackgroundTaskTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const auto taskID = built_in_file_tools::stringArgument("task_id", arguments);
  if (!taskID) return "停止后台任务";
  return "停止后台任务 " + platform::unicode::graphemePrefix(*taskID, 8);
}

Task<std::string> StopBackgroundTaskTool::execute(ToolArgumentDictionary arguments) const {
  auto stopping = stop(std::move(arguments), std::nullopt);
  co_return co_await std::move(stopping);
}

Task<kit_agent_tool::ToolCallResult> StopBackgroundTaskTool::executeWithContext(
    kit_agent_tool::ToolExecutionContext context, ToolArgumentDictionary arguments) const {
  auto stopping = stop(std::move(arguments), context.conversationID);
  std::string text = co_await std::move(stopping);
  co_return built_in_file_tools::successfulResult(std::move(text));
}

Task<std::string> StopBackgroundTaskTool::stop(ToolArgumentDictionary arguments,
                                               std::optional<UUID> conversationID) const {
  const auto taskID = built_in_file_tools::stringArgument("task_id", arguments);
  if (!taskID || platform::unicode::trimWhitespaceAndNewlines(*taskID).empty()) {
    throw failure("Missing 'task_id' argument");
  }
  const std::string id = *taskID;  // used as passed, untrimmed
  auto provider = registryProvider_;
  auto askProvider = [provider]() -> std::shared_ptr<BackgroundTaskRegistry> {
    return provider ? provider() : nullptr;
  };
  auto onMainActor = platform::async::runOnMainActor(std::move(askProvider));
  const std::shared_ptr<BackgroundTaskRegistry> registry = co_await onMainActor;
  if (!registry) throw failure("Background task registry is unavailable");

  auto lookUp = registry->record(id);
  const auto before = co_await std::move(lookUp);
  if (!before || (conversationID && before->conversationID != *conversationID)) {
    throw failure("No background task with ID '" + id + "'");
  }
  auto stopping = registry->stop(id);
  const bool stopped = co_await std::move(stopping);
  auto lookUpAgain = registry->record(id);
  const auto after = co_await std::move(lookUpAgain);
  if (stopped) {
    const std::string status(after ? toString(after->status) : toString(BackgroundTaskStatus::stopped));
    co_return "Background task " + id + " stopped. Status: " + status + ".";
  }
  const std::string status(toString(after ? after->status : before->status));
  co_return "Background task " + id + " is already " + status + "; nothing to stop.";
}

}  // namespace kivo::background_tasks
