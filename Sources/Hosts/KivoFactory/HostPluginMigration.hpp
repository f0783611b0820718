#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Log/Logger.hpp"

namespace kivo::kernel_core {
class SuperPlugin;
}

namespace kivo::provider_storage {
class StorageProviding;
}

namespace kivo::kivo_factory {

// Moves data that older versions of the host left in legacy directories and older versioned data
// roots into the places the current version reads, before any plugin is registered. A failed
// migration is logged and never stops the boot; as it writes no marker, the next boot tries again.
// Main actor only; the file work blocks.
struct HostPluginMigration {
  HostPluginMigration() = delete;

  // The host's own data: for each target name in ascending order, the storage service's
  // migratePluginData of its legacy directories (and of <older root>/<target>) into
  // <data root>/<target>. A failure is logged at error level,
  // "Infrastructure migration failed for <target>: <error>", and the next target follows.
  static void migrateInfrastructure(provider_storage::StorageProviding& storage,
                                    const std::map<std::string, std::vector<std::string>>& migrations,
                                    const platform::log::Logger& logger);

  // Every plugin of the list, in list order (disabled ones too), against the storage service's
  // roots: a PluginDataMigrating plugin's migrateData, any other plugin the standard migration
  // without legacy names, which still carries <older root>/<plugin id> over. A failure is logged at
  // error level,
  // "Plugin data migration failed for <plugin id>: <error>", and the next plugin follows.
  static void migratePlugins(const std::vector<std::shared_ptr<kernel_core::SuperPlugin>>& plugins,
                             const provider_storage::StorageProviding& storage, const platform::log::Logger& logger);
};

}  // namespace kivo::kivo_factory
