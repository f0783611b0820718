#include "KitAgentTool/DefinedAgentTool.hpp"

#include <utility>

#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_agent_tool {

DefinedAgentTool::DefinedAgentTool(AgentToolDefinition definition) : definition_(std::move(definition)) {}

std::string DefinedAgentTool::name() const { return definition_.name; }

std::string DefinedAgentTool::description(LanguagePreference) const { return definition_.description; }

platform::json::Json DefinedAgentTool::inputSchema(LanguagePreference) const { return *definition_.inputSchema; }

CommandRiskLevel DefinedAgentTool::riskLevel(const ToolArgumentDictionary&) const { return definition_.riskLevel; }

bool DefinedAgentTool::requiresApproval(const ToolArgumentDictionary&) const { return false; }

ToolExecutionCapability DefinedAgentTool::executionCapability() const { return definition_.executionCapability; }

platform::async::Task<std::string> ProjectScopedAgentTool::execute(ToolArgumentDictionary arguments) const {
  auto running = runCall(std::move(arguments), ProjectCall{});
  ToolCallResult result = co_await std::move(running);
  co_return std::move(result.content);
}

platform::async::Task<ToolCallResult> ProjectScopedAgentTool::executeWithContext(
    ToolExecutionContext context, ToolArgumentDictionary arguments) const {
  auto contextPath = co_await context.projectPath();
  ProjectCall call{.projectPath = std::move(contextPath), .conversationID = context.conversationID};
  auto running = runCall(std::move(arguments), std::move(call));
  co_return co_await std::move(running);
}

platform::async::Task<ToolCallResult> ProjectScopedAgentTool::runCall(ToolArgumentDictionary arguments,
                                                                      ProjectCall call) const {
  auto running = run(std::move(arguments), std::move(call.projectPath));
  auto text = co_await std::move(running);
  ToolCallResult result;
  result.content = std::move(text);
  co_return result;
}

platform::async::Task<std::string> ProjectScopedAgentTool::run(ToolArgumentDictionary,
                                                               std::optional<std::string>) const {
  const std::string toolName = name();
  throw ToolExecutionError::executionFailed(toolName, toolName + " does not implement run");
  co_return std::string();
}

}  // namespace kivo::kit_agent_tool
