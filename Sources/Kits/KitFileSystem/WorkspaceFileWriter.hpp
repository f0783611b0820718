#pragma once

#include <string_view>

namespace kivo::kit_file_system {

// Writes a whole text file in UTF-8 at once: missing parent directories are created, and the file is
// replaced atomically (a symbolic link is written through, an existing file keeps its mode).
// Refuses a directory or a parent that is no directory with WorkspaceFileError; failures of the
// system's file operations are thrown as std::filesystem::filesystem_error. Blocking, on the
// caller's thread.
struct WorkspaceFileWriter {
  void write(std::string_view path, std::string_view content) const;
};

}  // namespace kivo::kit_file_system
