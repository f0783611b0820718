#include "KivoFactory/HostPluginMigration.hpp"

#include <exception>
#include <optional>

#include "KernelCore/KernelCoreError.hpp"
#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/PluginDataMigrationUtility.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "ProviderStorage/StorageDataMigration.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::kivo_factory {

using kernel_core::PluginDataMigrationContext;
using kernel_core::PluginDataMigrationUtility;
using platform::log::pub;

void HostPluginMigration::migrateInfrastructure(provider_storage::StorageProviding& storage,
                                                const std::map<std::string, std::vector<std::string>>& migrations,
                                                const platform::log::Logger& logger) {
  // std::map iterates in ascending byte order of the target names.
  for (const auto& [target, legacyNames] : migrations) {
    try {
      storage.migratePluginData(target, legacyNames);
    } catch (...) {
      logger.error("Infrastructure migration failed for ", pub(target), ": ",
                   pub(kernel_core::errorDescription(std::current_exception())));
    }
  }
}

void HostPluginMigration::migratePlugins(const std::vector<std::shared_ptr<kernel_core::SuperPlugin>>& plugins,
                                         const provider_storage::StorageProviding& storage,
                                         const platform::log::Logger& logger) {
  // The data roots are listed once for every plugin of the list (a listing of the data root's
  // parent folder each): a plugin's migration copies data out of the older roots and makes or
  // removes none of them.
  std::optional<PluginDataMigrationContext> roots;
  for (const auto& plugin : plugins) {
    const std::string pluginID = plugin->id();
    try {
      if (!roots) roots = provider_storage::StorageDataMigration::migrationContext(storage, pluginID);
      const PluginDataMigrationContext context(pluginID, roots->currentMajorVersion(),
                                               roots->currentDataRootDirectory(), roots->legacyDataRootDirectories());
      if (auto* migrating = dynamic_cast<kernel_core::PluginDataMigrating*>(plugin.get())) {
        migrating->migrateData(context);
      } else {
        PluginDataMigrationUtility::migrateLegacyDirectories({}, context);
      }
    } catch (...) {
      logger.error("Plugin data migration failed for ", pub(pluginID), ": ",
                   pub(kernel_core::errorDescription(std::current_exception())));
    }
  }
}

}  // namespace kivo::kivo_factory
