/*
 * Judges where a file tool's target lies and runs the tool's call under its workspace root.
 * workspaceReach sets the target, as written and with links resolved, against the root and the
 * sensitive table; the risk level and the approval reason both rest on it. They find their root
 * through judgedRoot, while the run itself goes through runCall, which settles the root, refuses
 * an unusable working directory and hands over to perform. Both ways ask the subclass's targetPath
 * for the file.
 */
#include "BuiltInFileTools/WorkspaceTool.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "BuiltInFileTools/SensitivePaths.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::built_in_file_tools {

namespace paths = platform::paths;
using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using platform::async::Task;

// With root "/w" and "/w/a" a link to "/etc/x", the written path is within the root but the
// resolved one is not: `inside` is false and linkTarget is "/etc/x". Without an absolute root
// nothing counts as inside.
WorkspaceReach workspaceReach(const std::string& target, const std::optional<std::string>& root) {
  const std::string standardized = standardizedPath(target);
  const auto resolved = paths::resolvedPath(target);
  const bool sensitiveAsWritten = namesSensitivePath(standardized);
  // Either spelling is enough: a link with a sensitive name counts, and so does a plain name that
  // leads to a sensitive file.
  WorkspaceReach reach{.sensitive = sensitiveAsWritten || namesSensitivePath(resolved.string())};
  const bool hasRoot = root && root->starts_with("/");
  reach.inside = hasRoot && paths::isWithin(resolved, paths::resolvedPath(*root));
  // A link is what takes a path that reads as inside the workspace out of it, or one that names no
  // sensitive file onto one.
  const bool leadsOut = hasRoot && !reach.inside && paths::isWithin(standardized, *root);
  const bool leadsToSensitive = reach.sensitive && !sensitiveAsWritten;
  if (leadsOut || leadsToSensitive) reach.linkTarget = resolved.string();
  return reach;
}

// Speaks only for targets that depend on the root: those below it and, for a tool that works on
// folders, the root itself. For others the answer is none, whatever state the root is in.
std::optional<std::string> workingDirectoryRefusal(const std::string& target, const std::string& root,
                                                   bool targetIsFolder) {
  const std::string base = standardizedPath(root);
  const std::string file = standardizedPath(target);
  const bool below = file != base && paths::isWithin(file, base);
  if (!below && !(targetIsFolder && file == base)) return std::nullopt;
  auto problem = workingDirectoryProblem(root);
  // A root that is missing is left to the call itself, which names the path it did not find.
  std::error_code error;
  // The error_code overload does not throw for a file system error; a root that cannot be examined
  // reads as missing.
  if (!problem || !std::filesystem::exists(root, error)) return std::nullopt;
  return problem;
}

// False whenever the root is absent or relative, since nothing is then inside.
bool staysInWorkspace(const std::string& target, const std::optional<std::string>& root) {
  const WorkspaceReach reach = workspaceReach(target, root);
  return reach.inside && !reach.sensitive;
}

// Joins the parts in a fixed order: link, outside, sensitive. When the link's target is already
// named, the outside part leaves out the path, so the link above reads "链接指向 /etc/x，在项目之外".
std::optional<std::string> workspaceApprovalReason(const std::string& target, const std::optional<std::string>& root) {
  if (!root || !root->starts_with("/")) return std::nullopt;
  const WorkspaceReach reach = workspaceReach(target, root);
  if (reach.inside && !reach.sensitive) return std::nullopt;
  std::string reason;
  // In the language of the tools' titles, which the reason follows.
  const auto add = [&reason](const std::string& part) { reason += (reason.empty() ? "" : "，") + part; };
  if (reach.linkTarget) add("链接指向 " + *reach.linkTarget);
  if (!reach.inside) add(reach.linkTarget ? "在项目之外" : "在项目之外：" + standardizedPath(target));
  if (reach.sensitive) add("敏感文件");
  return reason;
}

WorkspaceTool::WorkspaceTool(BuiltInToolDefinition definition, WorkspaceRootProvider workspaceRootProvider)
    : ProjectScopedAgentTool(std::move(definition)), workspaceRootProvider_(std::move(workspaceRootProvider)) {}

// The project path goes before the provider, which is asked only when the first is blank and a
// provider is set. A relative root is returned as it is, so callers test for the leading "/"
// themselves.
std::optional<std::string> WorkspaceTool::judgedRoot(const std::optional<std::string>& projectPath) const {
  // As a run finds its root: a blank project path is none.
  const auto trimmed = [](std::optional<std::string> path) -> std::optional<std::string> {
    if (path) path = platform::unicode::trimWhitespaceAndNewlines(*path);
    return path && !path->empty() ? path : std::nullopt;
  };
  std::optional<std::string> root = trimmed(projectPath);
  if (!root && workspaceRootProvider_) root = trimmed(workspaceRootProvider_());
  return root;
}

CommandRiskLevel WorkspaceTool::riskLevelInProject(const ToolArgumentDictionary& arguments,
                                                   const std::optional<std::string>& projectPath) const {
  const CommandRiskLevel own = riskLevel(arguments);
  const auto root = judgedRoot(projectPath);
  const auto target = targetPath(arguments, root);
  // Without a target there is no place to judge, so the tool's own level stands.
  if (!target || staysInWorkspace(*target, root)) return own;
  // A call the run refuses for a working directory that is no folder is not asked for.
  if (root && root->starts_with("/") && workingDirectoryRefusal(*target, *root, worksOnFolder())) return own;
  return CommandRiskLevel::high;
}

// Takes the root and target by the same steps as riskLevelInProject, so the reason speaks of the
// path that was judged.
std::optional<std::string> WorkspaceTool::approvalReason(const ToolArgumentDictionary& arguments,
                                                         const std::optional<std::string>& projectPath) const {
  const auto root = judgedRoot(projectPath);
  const auto target = targetPath(arguments, root);
  if (!target) return std::nullopt;
  return workspaceApprovalReason(*target, root);
}

Task<ToolCallResult> WorkspaceTool::runCall(ToolArgumentDictionary arguments, ProjectCall call) const {
  // Only projectPath is moved out of `call`; conversationID is still read below.
  auto rooting = workspaceRoot(std::move(call.projectPath), workspaceRootProvider_);
  std::optional<std::string> root = co_await std::move(rooting);
  // Trimmed so that a root such as " /w" passes the test for a leading "/".
  if (root) root = platform::unicode::trimWhitespaceAndNewlines(*root);
  if (root && root->starts_with("/")) {
    if (const auto target = targetPath(arguments, root)) {
      if (auto refusal = workingDirectoryRefusal(*target, *root, worksOnFolder())) {
        // Thrown rather than answered as a result, so perform does not start.
        throw kit_agent_tool::ToolExecutionError::executionFailed(name(), std::move(*refusal));
      }
    }
  }
  // The arguments are moved only here, after targetPath has read them.
  auto performing =
      perform(std::move(arguments), WorkspaceCall{.root = std::move(root), .conversationID = call.conversationID});
  co_return co_await std::move(performing);
}

}  // namespace kivo::built_in_file_tools
