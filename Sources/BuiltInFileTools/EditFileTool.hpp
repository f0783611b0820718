#pragma once

#include <optional>
#include <string>

#include "BuiltInFileTools/WorkspaceTool.hpp"

namespace kivo::built_in_file_tools {

// "edit_file": exact string replacement in one file through the workspace file editor, which keeps
// the file's encoding and line endings and writes atomically after all its checks. An empty
// old_string creates a missing file or fills a blank one. The path is resolved as for read_file; no
// read state is passed, so no stale-read check applies. Missing arguments are BuiltInToolError
// ("EditFileTool", 400); whatever the editor refuses or fails with becomes ("EditFileTool", 500)
// with the editor's description.
class EditFileTool final : public WorkspaceTool {
 public:
  explicit EditFileTool(WorkspaceRootProvider workspaceRootProvider = {});

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;

 protected:
  platform::async::Task<std::string> run(kit_agent_tool::ToolArgumentDictionary arguments,
                                         std::optional<std::string> projectPath) const override;
};

}  // namespace kivo::built_in_file_tools
