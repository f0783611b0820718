/*
 * Supplies the default behaviour of the tool interface. Execution falls through a chain of virtual
 * calls: executeWithContext drops the context and awaits executeResult, which awaits execute and
 * wraps its text, and execute throws. Overriding one link is enough, as the links before it still
 * lead there.
 */
#include "KitAgentTool/SuperAgentTool.hpp"

#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_agent_tool {

CommandRiskLevel SuperAgentTool::riskLevelInProject(const ToolArgumentDictionary& arguments,
                                                    const std::optional<std::string>&) const {
  return riskLevel(arguments);
}

// Belongs with riskLevelInProject: a tool that overrides that one to look at the folder must
// return true here.
bool SuperAgentTool::riskDependsOnProject() const { return false; }

std::optional<std::string> SuperAgentTool::approvalReason(const ToolArgumentDictionary&,
                                                          const std::optional<std::string>&) const {
  return std::nullopt;
}

std::set<std::string> SuperAgentTool::modelContextOmittedArgumentKeys() const { return {}; }

platform::async::Task<std::string> SuperAgentTool::execute(ToolArgumentDictionary) const {
  const std::string toolName = name();
  throw ToolExecutionError::executionFailed(toolName, toolName + " does not implement execute(arguments:)");
  // Never reached, but it makes the function a coroutine, so the exception surfaces when the task
  // is awaited and not at the call.
  co_return std::string();
}

platform::async::Task<ToolCallResult> SuperAgentTool::executeResult(ToolArgumentDictionary arguments) const {
  std::string content = co_await execute(std::move(arguments));
  co_return ToolCallResult{.content = std::move(content)};
}

platform::async::Task<ToolCallResult> SuperAgentTool::executeWithContext(ToolExecutionContext,
                                                                         ToolArgumentDictionary arguments) const {
  co_return co_await executeResult(std::move(arguments));
}

ToolUserResponseAction SuperAgentTool::approvalOverride(const std::string&, const ToolArgumentDictionary&) const {
  return ToolUserResponseAction::returnAnswer();
}

platform::json::Json SuperAgentTool::inputSchema() const { return inputSchema(LanguagePreference::english); }

}  // namespace kivo::kit_agent_tool
