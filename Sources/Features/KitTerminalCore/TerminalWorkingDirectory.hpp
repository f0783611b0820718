#pragma once
// The check of the directory a terminal shell is to start in.

#include <exception>
#include <optional>
#include <string>

namespace kivo::kit_terminal_core {

class TerminalWorkingDirectoryError : public std::exception {
 public:
  enum class Case { notFound, notDirectory, notAccessible };

  TerminalWorkingDirectoryError(Case value, std::string path);
  Case errorCase() const noexcept { return case_; }
  const std::string& path() const noexcept { return path_; }
  // "Working directory does not exist: ", "... is not a directory: ", "... is not accessible: "
  // followed by the path as it was given.
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  Case case_;
  std::string path_;
  std::string description_;
};

struct TerminalWorkingDirectory {
  TerminalWorkingDirectory() = delete;
  // Accepts no path or an empty one (the shell then starts in the server's own directory) and a
  // directory this process may enter (a link to one counts); throws TerminalWorkingDirectoryError
  // otherwise. The path is examined as given: no tilde expansion, a relative path is taken against
  // the current directory.
  static void validate(const std::optional<std::string>& path);
};

}  // namespace kivo::kit_terminal_core
