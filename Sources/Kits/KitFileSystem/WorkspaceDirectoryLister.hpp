#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::kit_file_system {

struct WorkspaceDirectoryListing {
  std::string output;  // one entry per line, directories with a trailing "/"; "(Empty directory)" when none
  std::int64_t itemCount = 0;
  bool truncated = false;  // a recursive listing stopped at the limit

  friend bool operator==(const WorkspaceDirectoryListing&, const WorkspaceDirectoryListing&) = default;
};

// Renders a directory for the model: its own entries in the order the file system gives them, or,
// recursively and breadth first, every entry below it as a path relative to it, until more than
// `maxRecursiveItems` entries have been listed. Names starting with "." are left out (and not
// descended into). Refuses a missing path or a non-directory with WorkspaceFileError; an unreadable
// directory throws std::filesystem::filesystem_error. Blocking, on the caller's thread.
struct WorkspaceDirectoryLister {
  std::int64_t maxRecursiveItems = 0;

  WorkspaceDirectoryListing list(std::string_view path, bool recursive) const;
};

}  // namespace kivo::kit_file_system
