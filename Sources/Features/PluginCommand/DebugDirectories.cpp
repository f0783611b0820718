/*
 * Resolves directory paths on demand, keeping no state; the group container is built on the
 * support directory, and a base that cannot be found comes back as nullopt.
 */
#include "PluginCommand/DebugDirectories.hpp"

#include <cstdlib>

#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::plugin_command::debug_directories {

std::optional<std::filesystem::path> applicationSupport() { return platform::paths::applicationSupportDirectory(); }

std::optional<std::filesystem::path> applicationGroupContainer(const std::string& groupIdentifier) {
  auto base = applicationSupport();
  if (!base) return std::nullopt;
  return *base / ("group." + groupIdentifier);
}

std::optional<std::filesystem::path> documents() {
  // An empty or relative value falls through to the home directory.
  if (const char* value = std::getenv("XDG_DOCUMENTS_DIR"); value && value[0] == '/')
    return std::filesystem::path(value);
  auto home = platform::paths::homeDirectory();
  if (!home) return std::nullopt;
  return *home / "Documents";
}

}  // namespace kivo::plugin_command::debug_directories
