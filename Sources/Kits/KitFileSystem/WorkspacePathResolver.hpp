#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::kit_file_system {

// Turns the path text a caller hands in into the absolute path of a file:
//   - blanks and line breaks at both ends are ignored;
//   - a file URL gives its percent-decoded path (a host such as localhost is not part of it);
//   - a text starting with "file://" in any case that is no valid URL still resolves: the prefix and
//     a localhost right after it are dropped and the rest is percent-decoded where it can be;
//   - a leading "~" or "~user" becomes that home directory;
//   - a relative path is taken against the process's current directory.
// One trailing "/" is dropped (not from "/" itself). Pure apart from reading the home directory and
// the current directory; never fails.
struct WorkspacePathResolver {
  WorkspacePathResolver() = delete;
  static std::filesystem::path fileURL(std::string_view text);

  // The text with a leading "~" or "~user" replaced by that home directory; unchanged when there is
  // no tilde or the user is unknown.
  static std::string expandingTilde(const std::string& text);
};

}  // namespace kivo::kit_file_system
