#include "BuiltInFileTools/WorkspaceTool.hpp"

#include <utility>

#include "BuiltInFileTools/SensitivePaths.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::built_in_file_tools {

namespace paths = platform::paths;
using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using platform::async::Task;

bool staysInWorkspace(const std::string& target, const std::optional<std::string>& root) {
  if (!root || !root->starts_with("/")) return false;
  const auto resolved = paths::resolvedPath(target);
  if (!paths::isWithin(resolved, paths::resolvedPath(*root))) return false;
  return !namesSensitivePath(standardizedPath(target)) && !namesSensitivePath(resolved.string());
}

WorkspaceTool::WorkspaceTool(BuiltInToolDefinition definition, WorkspaceRootProvider workspaceRootProvider)
    : ProjectScopedAgentTool(std::move(definition)), workspaceRootProvider_(std::move(workspaceRootProvider)) {}

CommandRiskLevel WorkspaceTool::riskLevelInProject(const ToolArgumentDictionary& arguments,
                                                   const std::optional<std::string>& projectPath) const {
  const CommandRiskLevel own = riskLevel(arguments);
  // As a run finds its root: a blank project path is none.
  const auto trimmed = [](std::optional<std::string> path) -> std::optional<std::string> {
    if (path) path = platform::unicode::trimWhitespaceAndNewlines(*path);
    return path && !path->empty() ? path : std::nullopt;
  };
  std::optional<std::string> root = trimmed(projectPath);
  if (!root && workspaceRootProvider_) root = trimmed(workspaceRootProvider_());
  const auto target = targetPath(arguments, root);
  if (!target || staysInWorkspace(*target, root)) return own;
  return CommandRiskLevel::high;
}

Task<ToolCallResult> WorkspaceTool::runCall(ToolArgumentDictionary arguments, ProjectCall call) const {
  auto rooting = workspaceRoot(std::move(call.projectPath), workspaceRootProvider_);
  std::optional<std::string> root = co_await std::move(rooting);
  if (root) root = platform::unicode::trimWhitespaceAndNewlines(*root);
  auto performing =
      perform(std::move(arguments), WorkspaceCall{.root = std::move(root), .conversationID = call.conversationID});
  co_return co_await std::move(performing);
}

}  // namespace kivo::built_in_file_tools
