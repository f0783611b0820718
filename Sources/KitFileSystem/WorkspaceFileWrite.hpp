#pragma once

#include <filesystem>
#include <string_view>

namespace kivo::kit_file_system::detail {

// Replaces the file atomically through the shared helper. A new file gets the mode the process's
// umask leaves of 0666, as any other program's new file would; an existing one keeps its own.
// Throws std::filesystem::filesystem_error.
void writeWorkspaceFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace kivo::kit_file_system::detail
