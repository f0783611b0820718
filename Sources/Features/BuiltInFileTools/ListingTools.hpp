#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BuiltInFileTools/WorkspaceTool.hpp"

namespace kivo::built_in_file_tools {

class GlobPattern;

// The directory ls and glob work in: the "path" argument trimmed, else the workspace root; "~"
// expanded and a relative path taken from the workspace root (resolveToolPath). None without a
// root for a relative or absent path.
std::optional<std::string> listingTarget(const std::optional<std::string>& path,
                                         const std::optional<std::string>& root);

// "ls": the entries of a directory, one a line, directories with a trailing "/", hidden entries
// left out. Flat: sorted by name in plain byte order and cut at 500 with "\n... (truncated)".
// Recursive: depth first in the walk's order, paths relative to the directory, cut the same way.
// Refusals are ToolExecutionError::executionFailed("ls", ...).
class ListDirectoryTool final : public WorkspaceTool {
 public:
  static constexpr std::int64_t maxItems = 500;

  struct Listing {
    std::vector<std::string> lines;
    bool truncated = false;
  };

  explicit ListDirectoryTool(WorkspaceRootProvider workspaceRootProvider = {});

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;

  // Reading a flat directory's entries throws std::filesystem::filesystem_error; entries that cannot
  // be read during a recursive walk are passed over.
  static Listing listing(const std::filesystem::path& directory, bool recursive, std::int64_t maxItems);

 protected:
  std::optional<std::string> targetPath(const kit_agent_tool::ToolArgumentDictionary& arguments,
                                        const std::optional<std::string>& root) const override;
  bool worksOnFolder() const override { return true; }
  platform::async::Task<kit_agent_tool::ToolCallResult> perform(kit_agent_tool::ToolArgumentDictionary arguments,
                                                                WorkspaceCall call) const override;
};

// "glob": the paths below a directory, files and directories alike, whose path relative to it
// matches a glob pattern (GlobPattern), in the walk's order and at most 500; hidden entries are
// never walked or matched. Refusals are ToolExecutionError::executionFailed("glob", ...).
class GlobTool final : public WorkspaceTool {
 public:
  static constexpr std::size_t maxMatches = 500;

  explicit GlobTool(WorkspaceRootProvider workspaceRootProvider = {});

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;

  // Walks `directory` (a standardised path); nothing when it cannot be walked.
  static std::vector<std::string> matchingPaths(const std::string& directory, const GlobPattern& pattern);

 protected:
  std::optional<std::string> targetPath(const kit_agent_tool::ToolArgumentDictionary& arguments,
                                        const std::optional<std::string>& root) const override;
  bool worksOnFolder() const override { return true; }
  platform::async::Task<kit_agent_tool::ToolCallResult> perform(kit_agent_tool::ToolArgumentDictionary arguments,
                                                                WorkspaceCall call) const override;
};

}  // namespace kivo::built_in_file_tools
