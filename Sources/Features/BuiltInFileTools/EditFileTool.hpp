#pragma once

#include <optional>
#include <string>

#include "BuiltInFileTools/FileReadWriteTools.hpp"

namespace kivo::kit_file_system {
struct WorkspaceFileEditOutcome;
}

namespace kivo::built_in_file_tools {

// What edit_file answers the model for an edit that was made; `path` is the argument as given.
std::string editFileReport(const std::string& path, const kit_file_system::WorkspaceFileEditOutcome& outcome);

// "edit_file": exact string replacement in one file through the workspace file editor, which keeps
// the file's encoding and line endings and writes atomically after all its checks. An empty
// old_string creates a missing file or fills a blank one. The path is resolved as for read_file; a
// file its conversation read that changed since is refused, and after the edit the conversation
// knows the file as it now is. Missing arguments are BuiltInToolError
// ("EditFileTool", 400); whatever the editor refuses or fails with becomes ("EditFileTool", 500)
// with the editor's description.
class EditFileTool final : public WorkspaceTool {
 public:
  explicit EditFileTool(WorkspaceRootProvider workspaceRootProvider = {}, ReadFileStatePtr readFileState = {});

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;

 protected:
  std::optional<std::string> targetPath(const kit_agent_tool::ToolArgumentDictionary& arguments,
                                        const std::optional<std::string>& root) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> perform(kit_agent_tool::ToolArgumentDictionary arguments,
                                                                WorkspaceCall call) const override;

 private:
  ReadFileStatePtr readFileState_;
};

}  // namespace kivo::built_in_file_tools
