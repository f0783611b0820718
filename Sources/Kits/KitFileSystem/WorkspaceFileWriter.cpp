/*
 * Writes a file in three steps: check the target, make sure its parent is a directory, then hand
 * over to the atomic write.
 */
#include "KitFileSystem/WorkspaceFileWriter.hpp"

#include <sys/stat.h>

#include "KitFileSystem/WorkspaceFileError.hpp"
#include "KitFileSystem/WorkspaceFileWrite.hpp"
#include "KitFileSystem/WorkspacePathResolver.hpp"

namespace kivo::kit_file_system {

void WorkspaceFileWriter::write(std::string_view path, std::string_view content) const {
  const std::filesystem::path file = WorkspacePathResolver::fileURL(path);
  struct stat status {};
  // A failing stat is no error here, since a file that does not exist yet is a normal target.
  if (::stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw WorkspaceFileError("Path is a directory, not a file: " + file.string());
  }
  const std::filesystem::path parent = file.parent_path();
  // status is reused for the parent, so the target's check must be finished before this call.
  if (::stat(parent.c_str(), &status) != 0) {
    std::filesystem::create_directories(parent);
  } else if (!S_ISDIR(status.st_mode)) {
    throw WorkspaceFileError("Parent path is not a directory: " + parent.string());
  }
  detail::writeWorkspaceFile(file, content);
}

}  // namespace kivo::kit_file_system
