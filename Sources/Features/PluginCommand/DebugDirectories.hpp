#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where the Debug menu's directories are on Linux. Each is read from the environment at the call;
// none is created or checked for existence.
namespace kivo::plugin_command::debug_directories {

// The per-user Application Support directory: $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> applicationSupport();

// The shared container of an application group. Linux has no group containers; the stand-in is
// "<Application Support>/group.<group identifier>".
std::optional<std::filesystem::path> applicationGroupContainer(const std::string& groupIdentifier);

// The user's Documents directory: $XDG_DOCUMENTS_DIR when it is an absolute path, else ~/Documents.
std::optional<std::filesystem::path> documents();

}  // namespace kivo::plugin_command::debug_directories
