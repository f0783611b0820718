#include "BuiltInFileTools/WorkspaceTool.hpp"

#include <utility>

namespace kivo::built_in_file_tools {

using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionContext;
using platform::async::Task;

WorkspaceTool::WorkspaceTool(BuiltInToolDefinition definition, WorkspaceRootProvider workspaceRootProvider)
    : BuiltInTool(std::move(definition)), workspaceRootProvider_(std::move(workspaceRootProvider)) {}

Task<std::string> WorkspaceTool::execute(ToolArgumentDictionary arguments) const {
  auto running = run(std::nullopt, std::move(arguments));
  co_return co_await std::move(running);
}

Task<ToolCallResult> WorkspaceTool::executeWithContext(ToolExecutionContext context,
                                                       ToolArgumentDictionary arguments) const {
  std::optional<std::string> projectPath = co_await context.projectPath();
  auto running = run(std::move(projectPath), std::move(arguments));
  std::string text = co_await std::move(running);
  co_return successfulResult(std::move(text));
}

Task<std::optional<std::string>> WorkspaceTool::rootFor(std::optional<std::string> projectPath) const {
  auto asking = workspaceRoot(std::move(projectPath), workspaceRootProvider_);
  co_return co_await std::move(asking);
}

}  // namespace kivo::built_in_file_tools
