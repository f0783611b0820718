#pragma once

#include <cstdint>
#include <string>

#include "KernelCore/PluginDataMigrationContext.hpp"

namespace kivo::provider_storage {

class StorageProviding;

// Connects the kernel's data migration to the storage service: which data roots count as legacy
// roots, and under which version.
struct StorageDataMigration {
  StorageDataMigration() = delete;

  // The storage layout version written into migration markers (not the number in the data root's
  // folder name).
  static constexpr std::int64_t currentMajorVersion = 6;

  // The standardized data root, and every other versioned data root keyed by the integer after the
  // last "_v" of its name (roots without one are left out; of two with the same number the later
  // one wins).
  static kernel_core::PluginDataMigrationContext migrationContext(const StorageProviding& storage,
                                                                  const std::string& pluginID);
};

}  // namespace kivo::provider_storage
