/*
 * Turns the data roots found by the storage service into the context the kernel's migration works
 * on, and runs that migration for one plugin.
 */
#include "ProviderStorage/StorageDataMigration.hpp"

#include <map>

#include "KernelCore/PluginDataMigrationUtility.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::provider_storage {

kernel_core::PluginDataMigrationContext StorageDataMigration::migrationContext(const StorageProviding& storage,
                                                                               const std::string& pluginID) {
  const auto root = platform::paths::standardPath(storage.dataRootDirectory());
  std::map<std::int64_t, std::filesystem::path> legacyRoots;
  for (const auto& candidate : storage.versionedDataRootDirectories()) {
    const auto normal = platform::paths::standardPath(candidate);
    // Both paths are standardized, so the comparison holds for different spellings. Without this
    // line the current root would be listed as a legacy source of itself.
    if (normal == root) continue;
    const auto name = normal.filename().string();
    const auto marker = name.rfind("_v");
    if (marker == std::string::npos) continue;
    if (auto version = storage_layout::parseDecimalInteger(std::string_view(name).substr(marker + 2))) {
      // "db_production_v05" and "db_production_v5" both give key 5; assignment, unlike emplace,
      // lets the later one replace the earlier.
      legacyRoots[*version] = normal;
    }
  }
  return kernel_core::PluginDataMigrationContext(pluginID, currentMajorVersion, root, legacyRoots);
}

void StorageProviding::migratePluginData(const std::string& pluginID,
                                         const std::vector<std::string>& legacyDirectoryNames) {
  kernel_core::PluginDataMigrationUtility::migrateLegacyDirectories(
      legacyDirectoryNames, StorageDataMigration::migrationContext(*this, pluginID));
}

}  // namespace kivo::provider_storage
