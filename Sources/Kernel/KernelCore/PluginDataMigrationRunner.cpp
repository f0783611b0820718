/*
 * Runs each plugin's migration in turn; the default migrateData hands the plugin's legacy names
 * and context to the shared utility.
 */
#include "KernelCore/PluginDataMigrationRunner.hpp"

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/PluginDataMigrationUtility.hpp"

namespace kivo::kernel_core {

void PluginDataMigrating::migrateData(const PluginDataMigrationContext& context) {
  PluginDataMigrationUtility::migrateLegacyDirectories(legacyDataDirectoryNames(), context);
}

void PluginDataMigrationRunner::run(const std::vector<std::shared_ptr<SuperPlugin>>& plugins) const {
  for (const auto& plugin : plugins) {
    // A cross-cast between sibling bases, resolved from the object's dynamic type; a null entry
    // also gives null and is skipped.
    auto* migrating = dynamic_cast<PluginDataMigrating*>(plugin.get());
    if (migrating == nullptr) continue;
    migrating->migrateData(PluginDataMigrationContext(plugin->id(), currentMajorVersion, currentDataRootDirectory,
                                                      legacyDataRootDirectories));
  }
}

}  // namespace kivo::kernel_core
