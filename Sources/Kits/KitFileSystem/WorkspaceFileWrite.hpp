#pragma once

#include <filesystem>
#include <string_view>

#include "Platform/Paths/FileOperations.hpp"

namespace kivo::kit_file_system::detail {

// Replaces the file atomically through the shared helper. A new file gets the mode the process's
// umask leaves of 0666, as any other program's new file would; an existing one keeps its own.
// With `replace`, whatever is at the path (a symbolic link included) gives way to a new file of
// that mode, for files in a folder that outside content may have planted links in.
// Throws std::filesystem::filesystem_error.
void writeWorkspaceFile(const std::filesystem::path& file, std::string_view bytes,
                        platform::paths::ExistingTarget existing = platform::paths::ExistingTarget::keep);

}  // namespace kivo::kit_file_system::detail
