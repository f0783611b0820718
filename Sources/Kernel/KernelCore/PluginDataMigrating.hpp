#pragma once

#include <string>
#include <vector>

#include "KernelCore/PluginDataMigrationContext.hpp"

namespace kivo::kernel_core {

// A plugin that owns data on disk and can carry it over from older locations when the host boots,
// before any plugin is registered. A plugin class adopts it beside SuperPlugin (or
// AsyncSuperPlugin):
//
//   class NotesPlugin final : public SuperPlugin, public PluginDataMigrating { ... };
//
// It is a mix-in rather than a subclass of SuperPlugin so that an AsyncSuperPlugin can adopt it too
// without holding two SuperPlugin bases; the migration runners find it with dynamic_cast.
class PluginDataMigrating {
 public:
  virtual ~PluginDataMigrating() = default;

  // Directory names earlier versions used for this plugin's data (its id is always looked at too).
  virtual std::vector<std::string> legacyDataDirectoryNames() const { return {}; }

  // By default the standard migration of the legacy directory names
  // (PluginDataMigrationUtility::migrateLegacyDirectories). A plugin whose data needs more overrides
  // it and calls the utility's operations itself. Throws what the migration throws.
  virtual void migrateData(const PluginDataMigrationContext& context);
};

}  // namespace kivo::kernel_core
