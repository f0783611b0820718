#pragma once

#include <optional>
#include <string>

#include "BuiltInFileTools/BuiltInTool.hpp"
#include "BuiltInFileTools/BuiltInToolArguments.hpp"

namespace kivo::built_in_file_tools {

// What the built-in tools that work in the workspace share: the workspace-root provider they are
// made with. As project-scoped tools, they get the conversation's project path in their run when
// called through the runtime's entry point; a plain execute() has none, so there the provider's root
// is the only one. Failures are thrown by the run and pass through unchanged.
class WorkspaceTool : public kit_agent_tool::ProjectScopedAgentTool {
 public:
  const WorkspaceRootProvider& workspaceRootProvider() const noexcept { return workspaceRootProvider_; }

 protected:
  WorkspaceTool(BuiltInToolDefinition definition, WorkspaceRootProvider workspaceRootProvider);

  // The workspace root of a call (workspaceRoot with this tool's provider).
  platform::async::Task<std::optional<std::string>> rootFor(std::optional<std::string> projectPath) const;

 private:
  WorkspaceRootProvider workspaceRootProvider_;
};

}  // namespace kivo::built_in_file_tools
