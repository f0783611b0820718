#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "KernelCore/PluginDataMigrationContext.hpp"
#include "KernelCore/PluginDataMigrationFileManager.hpp"

namespace kivo::kernel_core {

// Copies a plugin's data from the places older versions kept it into <data root>/<plugin id>,
// once. Nothing already in the target is replaced, the legacy directories stay where they are, and
// a marker file records completion so that later boots skip the work:
//
//   <data root>/<plugin id>/.kivo-storage-migration.json
//   {"completed":true,"completedAt":"2025-03-01T08:15:30Z","fromVersions":[4,5],"toVersion":6}
//
// Every item is copied under a temporary name in its destination folder (".kivo-migration-" and
// 16 hexadecimal digits), flushed to disk and only then renamed into place, so an interrupted copy
// or a crash never leaves a partial file or directory under the final name (which a later run would
// keep, as it never replaces anything). The folders an item was renamed into are flushed before the
// marker is written. A temporary that a crash left behind is removed by the next run's merge, and
// never copied from a source.
struct PluginDataMigrationUtility {
  PluginDataMigrationUtility() = delete;

  static constexpr std::string_view markerFileName = ".kivo-storage-migration.json";

  // The standard migration: merges <legacy root>/<name> for the plugin id and then each legacy
  // name, newest version first, into the plugin's current directory, then writes the marker.
  // Does nothing when the marker says the migration is complete, creates nothing when no source
  // directory exists, and touches no file at all (the marker unread) when there is no legacy root. Throws std::filesystem::filesystem_error (or the JSON error of the
  // marker); what was copied before a failure stays, and no marker is written.
  static void migrateLegacyDirectories(
      const std::vector<std::string>& legacyDirectoryNames, const PluginDataMigrationContext& context,
      const PluginDataMigrationFileManager& fileManager = PluginDataMigrationFileManager::defaultManager());

  // Copies the items of `source` into the existing directory `destination` without replacing
  // anything: a missing item is copied whole, a directory that exists on both sides is merged item
  // by item, anything else already there is left alone. Marker files and the migration's own
  // temporaries are never copied, at any depth; temporaries left in a destination are removed.
  static void mergeDirectory(
      const std::filesystem::path& source, const std::filesystem::path& destination,
      const PluginDataMigrationFileManager& fileManager = PluginDataMigrationFileManager::defaultManager());

  // True only when the marker is a JSON object with "completed" true and the integer "toVersion"
  // equal to the context's current major version, and the plugin's current directory exists.
  // Every problem reads as false.
  static bool isMigrationComplete(
      const std::filesystem::path& markerURL, const PluginDataMigrationContext& context,
      const PluginDataMigrationFileManager& fileManager = PluginDataMigrationFileManager::defaultManager());
};

}  // namespace kivo::kernel_core
