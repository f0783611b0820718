#pragma once

#include <optional>
#include <string>

#include "BuiltInFileTools/BuiltInTool.hpp"
#include "BuiltInFileTools/BuiltInToolArguments.hpp"

namespace kivo::built_in_file_tools {

// What the built-in tools that work in the workspace share: the workspace-root provider they are
// made with and one text-producing run for both ways of calling them.
// Through the runtime's entry point the conversation's project path is awaited first and handed to
// the run; a plain execute() has none, so there the provider's root is the only one. Failures are
// thrown by the run and pass through unchanged.
class WorkspaceTool : public BuiltInTool {
 public:
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const final;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const final;

  const WorkspaceRootProvider& workspaceRootProvider() const noexcept { return workspaceRootProvider_; }

 protected:
  WorkspaceTool(BuiltInToolDefinition definition, WorkspaceRootProvider workspaceRootProvider);

  // The call's text. `projectPath` is the conversation's project path (none when it has none or
  // when called without context).
  virtual platform::async::Task<std::string> run(std::optional<std::string> projectPath,
                                                 kit_agent_tool::ToolArgumentDictionary arguments) const = 0;

  // The workspace root of a call (workspaceRoot with this tool's provider).
  platform::async::Task<std::optional<std::string>> rootFor(std::optional<std::string> projectPath) const;

 private:
  WorkspaceRootProvider workspaceRootProvider_;
};

}  // namespace kivo::built_in_file_tools
