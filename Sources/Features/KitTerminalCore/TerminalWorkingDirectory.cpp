#include "KitTerminalCore/TerminalWorkingDirectory.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace kivo::kit_terminal_core {

namespace {

std::string descriptionOf(TerminalWorkingDirectoryError::Case value) {
  switch (value) {
    case TerminalWorkingDirectoryError::Case::notFound:
      return "Working directory does not exist: ";
    case TerminalWorkingDirectoryError::Case::notDirectory:
      return "Working directory is not a directory: ";
    case TerminalWorkingDirectoryError::Case::notAccessible:
      break;
  }
  return "Working directory is not accessible: ";
}

}  // namespace

TerminalWorkingDirectoryError::TerminalWorkingDirectoryError(Case value, std::string path)
    : case_(value), path_(std::move(path)), description_(descriptionOf(value) + path_) {}

void TerminalWorkingDirectory::validate(const std::optional<std::string>& path) {
  if (!path || path->empty()) return;
  struct stat status {};
  if (::stat(path->c_str(), &status) != 0)
    throw TerminalWorkingDirectoryError(TerminalWorkingDirectoryError::Case::notFound, *path);
  if (!S_ISDIR(status.st_mode))
    throw TerminalWorkingDirectoryError(TerminalWorkingDirectoryError::Case::notDirectory, *path);
  if (::access(path->c_str(), X_OK) != 0)
    throw TerminalWorkingDirectoryError(TerminalWorkingDirectoryError::Case::notAccessible, *path);
}

}  // namespace kivo::kit_terminal_core
