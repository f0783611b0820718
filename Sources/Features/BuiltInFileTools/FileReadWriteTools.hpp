#pragma once

#include <memory>
#include <optional>
#include <string>

#include "BuiltInFileTools/WorkspaceTool.hpp"

namespace kivo::kit_file_system {
class WorkspaceReadFileState;
}

namespace kivo::built_in_file_tools {

// The record of which files each conversation read, and when they had last changed then, that
// read_file keeps and write_file and edit_file consult (none: no record is kept or consulted).
using ReadFileStatePtr = std::shared_ptr<kit_file_system::WorkspaceReadFileState>;

// "read_file": numbered lines of a UTF-8 text file by line window (see TextFileWindow). A relative
// path is taken from the conversation's project, else the workspace root; without either it is
// refused. A read in a conversation is recorded in the read state. Refusals are thrown:
// BuiltInToolError ("ReadFileTool", 400) for a missing path, ToolExecutionError::executionFailed for
// everything else.
class ReadFileTool final : public WorkspaceTool {
 public:
  explicit ReadFileTool(WorkspaceRootProvider workspaceRootProvider = {}, ReadFileStatePtr readFileState = {});

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;

 protected:
  std::optional<std::string> targetPath(const kit_agent_tool::ToolArgumentDictionary& arguments,
                                        const std::optional<std::string>& root) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> perform(kit_agent_tool::ToolArgumentDictionary arguments,
                                                                WorkspaceCall call) const override;

 private:
  ReadFileStatePtr readFileState_;
};

// "write_file": writes UTF-8 text to a file atomically, creating missing parent directories; the
// path is resolved as for read_file. Answers "Wrote <characters> characters to <path as given>".
// A symbolic link at the path is refused, never written through, and an existing file that its
// conversation read and that changed since is refused (as edit_file refuses it). A missing path or
// content is BuiltInToolError ("WriteFileTool", 400); failures of the file system are thrown
// unchanged and leave the file as it was.
class WriteFileTool final : public WorkspaceTool {
 public:
  explicit WriteFileTool(WorkspaceRootProvider workspaceRootProvider = {}, ReadFileStatePtr readFileState = {});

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
