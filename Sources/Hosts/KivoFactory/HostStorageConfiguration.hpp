#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivo::kivo_factory {

// Where a host keeps its data.
struct HostStorageConfiguration {
  // The plugin whose data directory holds the kernel's plugin enabled-state store.
  std::string stateStorePluginID;
  // The host's data root; when absent or when it gives none, the storage service's default root.
  std::function<std::optional<std::filesystem::path>()> dataRootDirectoryOverride;
  // Target name (used as the plugin id of the migration) to the legacy directory names migrated
  // into <data root>/<target name> before the default services are registered.
  std::map<std::string, std::vector<std::string>> legacyDirectoryMigrations;

  // The override's directory, or none when there is no override or it gives none.
  std::optional<std::filesystem::path> dataRootOverride() const {
    if (!dataRootDirectoryOverride) return std::nullopt;
    return dataRootDirectoryOverride();
  }
};

}  // namespace kivo::kivo_factory
