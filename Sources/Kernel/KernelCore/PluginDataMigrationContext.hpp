#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kivo::kernel_core {

// The locations one plugin's data migration works with: the plugin's id (also the name of its
// directory below the current data root), the current major version of the storage layout, the
// current data root and the data roots that older major versions used.
//
// Every path is stored in standardized form: "." and ".." removed lexically, no trailing separator;
// symbolic links are not resolved.
class PluginDataMigrationContext {
 public:
  PluginDataMigrationContext(std::string pluginID, std::int64_t currentMajorVersion,
                             const std::filesystem::path& currentDataRootDirectory,
                             const std::map<std::int64_t, std::filesystem::path>& legacyDataRootDirectories);

  const std::string& pluginID() const noexcept { return pluginID_; }
  std::int64_t currentMajorVersion() const noexcept { return currentMajorVersion_; }
  const std::filesystem::path& currentDataRootDirectory() const noexcept { return currentDataRootDirectory_; }
  // Major version to data root, ascending by version.
  const std::map<std::int64_t, std::filesystem::path>& legacyDataRootDirectories() const noexcept {
    return legacyDataRootDirectories_;
  }

  // <current data root>/<plugin id>
  std::filesystem::path currentPluginDirectory() const;
  // <legacy root of that version>/<name>; none when there is no root for the version.
  std::optional<std::filesystem::path> legacyDirectory(const std::string& name, std::int64_t majorVersion) const;

  friend bool operator==(const PluginDataMigrationContext&, const PluginDataMigrationContext&) = default;

 private:
  std::string pluginID_;
  std::int64_t currentMajorVersion_;
  std::filesystem::path currentDataRootDirectory_;
  std::map<std::int64_t, std::filesystem::path> legacyDataRootDirectories_;
};

// `path` with "." and ".." removed lexically and without a trailing separator.
std::filesystem::path standardizedMigrationPath(const std::filesystem::path& path);

}  // namespace kivo::kernel_core
