#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Async/Task.hpp"

namespace kivo::provider_storage {

// Where every plugin keeps its files: one data root holding a directory per plugin (named after the
// plugin id) and a shared "Core" directory. Sibling data roots of other major versions
// ("db_production_v<N>", or "db_debug_v<N>" for a debug root) are where earlier versions left data.
//
// Confined to the main actor. Directory operations never fail the caller: they return the path
// whether or not creating the directory succeeded (a failure is logged).
class StorageProviding {
 public:
  virtual ~StorageProviding() = default;

  virtual std::filesystem::path dataRootDirectory() const = 0;
  // <data root>/<name>/, created with its parents when missing.
  virtual std::filesystem::path directory(const std::string& name) = 0;
  // <data root>/Core/, created when missing.
  virtual std::filesystem::path coreDirectory() = 0;

  // The data root and its sibling roots of the same family, ascending by version number (an
  // unnumbered root last), ties by path. Always contains the data root.
  virtual std::vector<std::filesystem::path> versionedDataRootDirectories() const;
  // Allocated bytes of every file below the versioned data roots, summed with saturation. The walk
  // runs on the worker pool at utility priority.
  virtual platform::async::Task<std::int64_t> totalDataSize() const;

  // Copies the plugin's data from the other versioned data roots (under its id and the given legacy
  // directory names) into <data root>/<plugin id>/, once (the kernel's migration utility); throws
  // what the utility throws.
  void migratePluginData(const std::string& pluginID, const std::vector<std::string>& legacyDirectoryNames);
};

// The storage layout's shared rules.
namespace storage_layout {

inline constexpr std::string_view productionPrefix = "db_production_v";
inline constexpr std::string_view debugPrefix = "db_debug_v";
inline constexpr std::string_view coreDirectoryName = "Core";

// A decimal integer with an optional leading sign and nothing else; none on overflow or stray text.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

// The versioned data roots of `dataRoot` (the discovery rule of versionedDataRootDirectories).
std::vector<std::filesystem::path> versionedDataRoots(const std::filesystem::path& dataRoot);

// Allocated bytes of the regular files below each directory, saturating at the int64 maximum.
std::int64_t allocatedSize(const std::vector<std::filesystem::path>& directories);

}  // namespace storage_layout

}  // namespace kivo::provider_storage
