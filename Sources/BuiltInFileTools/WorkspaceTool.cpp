/*
 * Keeps the workspace-root provider for derived tools and resolves each call's root with it.
 */
#include "BuiltInFileTools/WorkspaceTool.hpp"

#include <utility>

namespace kivo::built_in_file_tools {

using platform::async::Task;

WorkspaceTool::WorkspaceTool(BuiltInToolDefinition definition, WorkspaceRootProvider workspaceRootProvider)
    : ProjectScopedAgentTool(std::move(definition)), workspaceRootProvider_(std::move(workspaceRootProvider)) {}

// The coroutine reads the provider through this, so the tool must outlive the returned task.
Task<std::optional<std::string>> WorkspaceTool::rootFor(std::optional<std::string> projectPath) const {
  auto asking = workspaceRoot(std::move(projectPath), workspaceRootProvider_);
  co_return co_await std::move(asking);
}

}  // namespace kivo::built_in_file_tools
