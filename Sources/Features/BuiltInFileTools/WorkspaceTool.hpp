#pragma once

#include <optional>
#include <string>

#include "BuiltInFileTools/BuiltInTool.hpp"
#include "BuiltInFileTools/BuiltInToolArguments.hpp"

namespace kivo::built_in_file_tools {

// Where a call that works on `target` (an absolute path, as the tool resolved it) reaches, seen
// from the workspace `root`.
struct WorkspaceReach {
  // With its links followed (a link whose target is missing too) the path lies inside the root's
  // own resolved folder. Nothing is inside a workspace without a root.
  bool inside = false;
  // The path or what it leads to names a sensitive file (SensitivePaths).
  bool sensitive = false;
  // Where the path leads when a link in it (the root's own links aside) takes it elsewhere than it
  // reads: out of the workspace, or onto a sensitive file.
  std::optional<std::string> linkTarget;
};
WorkspaceReach workspaceReach(const std::string& target, const std::optional<std::string>& root);

// The refusal of a call that works on `target` (absolute) inside the working directory `root` when
// the root is there but no folder: workingDirectoryProblem()'s text for a target below the root, or
// the root itself when the call needs a folder; none otherwise.
std::optional<std::string> workingDirectoryRefusal(const std::string& target, const std::string& root,
                                                   bool targetIsFolder);

// Whether such a call stays in the workspace: inside it, and no sensitive file.
bool staysInWorkspace(const std::string& target, const std::optional<std::string>& root);

// Why a call that does not stay in its workspace is asked for, for the title of the question, in the
// tools' titles' language: "链接指向 <where it leads>" (a link to), "在项目之外：<path>" (outside the
// project) and "敏感文件" (a sensitive file), those that hold joined by "，"; none for a call that
// stays, or without a root.
std::optional<std::string> workspaceApprovalReason(const std::string& target, const std::optional<std::string>& root);

// What the built-in tools that work on files share: the workspace-root provider they are made with,
// the workspace root of a call (the conversation's project path, else the provider's answer; none
// without either), the risk of a call by where it reaches, and the refusal of a call inside a root
// that is not a folder (workingDirectoryRefusal). As project-scoped tools, they get the
// conversation's project path and the conversation in their run when called through the runtime's
// entry point; a plain execute() has neither, so there the provider's root is the only one.
// Failures are thrown by the run and pass through unchanged.
class WorkspaceTool : public kit_agent_tool::ProjectScopedAgentTool {
 public:
  const WorkspaceRootProvider& workspaceRootProvider() const noexcept { return workspaceRootProvider_; }

  // The tool's own risk for a call that stays in its workspace (staysInWorkspace), high for one that
  // reaches outside it or a sensitive file. A call that names no path it could resolve, or one the
  // run refuses for a root that is no folder, keeps the tool's own risk: its run fails before it
  // touches anything. Main actor (asks the provider).
  kit_agent_tool::CommandRiskLevel riskLevelInProject(const kit_agent_tool::ToolArgumentDictionary& arguments,
                                                      const std::optional<std::string>& projectPath) const override;
  bool riskDependsOnProject() const override { return true; }
  // Why a call that reaches outside its workspace or a sensitive file is asked for
  // (workspaceApprovalReason). Main actor (asks the provider).
  std::optional<std::string> approvalReason(const kit_agent_tool::ToolArgumentDictionary& arguments,
                                            const std::optional<std::string>& projectPath) const override;

 protected:
  WorkspaceTool(BuiltInToolDefinition definition, WorkspaceRootProvider workspaceRootProvider);

  // Where one call works.
  struct WorkspaceCall {
    std::optional<std::string> root;
    std::optional<platform::foundation::UUID> conversationID;
  };

  // The absolute path the call works on, resolved as its run resolves it; none when the arguments
  // name none it could resolve.
  virtual std::optional<std::string> targetPath(const kit_agent_tool::ToolArgumentDictionary& arguments,
                                                const std::optional<std::string>& root) const = 0;
  // True for a tool whose target is a folder (a listing), so that a call on the root itself needs
  // the root to be one. Default: false.
  virtual bool worksOnFolder() const { return false; }
  virtual platform::async::Task<kit_agent_tool::ToolCallResult> perform(
      kit_agent_tool::ToolArgumentDictionary arguments, WorkspaceCall call) const = 0;

  platform::async::Task<kit_agent_tool::ToolCallResult> runCall(kit_agent_tool::ToolArgumentDictionary arguments,
                                                                ProjectCall call) const final;

 private:
  // The workspace root a call's risk is judged against: the project path, else the provider's
  // answer, a blank one being none.
  std::optional<std::string> judgedRoot(const std::optional<std::string>& projectPath) const;

  WorkspaceRootProvider workspaceRootProvider_;
};

}  // namespace kivo::built_in_file_tools
