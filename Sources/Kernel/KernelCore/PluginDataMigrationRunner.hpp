#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "KernelCore/PluginDataMigrationContext.hpp"
#include "KernelCore/SuperPlugin.hpp"

namespace kivo::kernel_core {

// Runs the data migrations of a list of plugins against one set of data roots.
struct PluginDataMigrationRunner {
  std::int64_t currentMajorVersion;
  std::filesystem::path currentDataRootDirectory;
  std::map<std::int64_t, std::filesystem::path> legacyDataRootDirectories;

  // Calls migrateData of every plugin that adopts PluginDataMigrating, in list order, with the
  // context of its id; other plugins are skipped. The first failure ends the run and is rethrown.
  void run(const std::vector<std::shared_ptr<SuperPlugin>>& plugins) const;
};

}  // namespace kivo::kernel_core
