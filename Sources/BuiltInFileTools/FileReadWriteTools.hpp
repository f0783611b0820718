#pragma once

#include <optional>
#include <string>

#include "BuiltInFileTools/WorkspaceTool.hpp"

namespace kivo::built_in_file_tools {

// "read_file": numbered lines of a UTF-8 text file by line window (see TextFileWindow). A relative
// path is taken from the conversation's project, else the workspace root, else the current
// directory. Refusals are thrown: BuiltInToolError ("ReadFileTool", 400) for a missing path,
// ToolExecutionError::executionFailed for everything else.
class ReadFileTool final : public WorkspaceTool {
 public:
  explicit ReadFileTool(WorkspaceRootProvider workspaceRootProvider = {});

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;

 protected:
  platform::async::Task<std::string> run(kit_agent_tool::ToolArgumentDictionary arguments,
                                         std::optional<std::string> projectPath) const override;
};

// "write_file": writes UTF-8 text to a file atomically, creating missing parent directories; the
// path is resolved as for read_file. Answers "Wrote <characters> characters to <path as given>".
// A missing path or content is BuiltInToolError ("WriteFileTool", 400); failures of the file
// system are thrown unchanged and leave the file as it was.
class WriteFileTool final : public WorkspaceTool {
 public:
  explicit WriteFileTool(WorkspaceRootProvider workspaceRootProvider = {});

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;

 protected:
  platform::async::Task<std::string> run(kit_agent_tool::ToolArgumentDictionary arguments,
                                         std::optional<std::string> projectPath) const override;
};

}  // namespace kivo::built_in_file_tools
