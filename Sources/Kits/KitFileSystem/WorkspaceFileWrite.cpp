#include "KitFileSystem/WorkspaceFileWrite.hpp"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "Platform/Paths/FileOperations.hpp"

namespace kivo::kit_file_system::detail {
namespace {

// The process's umask, read without changing it (calling umask() to read it would race with other
// threads creating files).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

}  // namespace

void writeWorkspaceFile(const std::filesystem::path& file, std::string_view bytes,
                        platform::paths::ExistingTarget existing) {
  static const mode_t mask = currentUmask();
  platform::paths::writeFileAtomically(file, bytes, static_cast<std::filesystem::perms>(0666 & ~mask), existing);
}

}  // namespace kivo::kit_file_system::detail
