/*
 * Builds the paths of one plugin's migration: the constructor standardizes each root once, and the
 * lookups append a directory name to a stored root without touching the disk.
 */
#include "KernelCore/PluginDataMigrationContext.hpp"

#include <utility>

namespace kivo::kernel_core {

namespace fs = std::filesystem;

fs::path standardizedMigrationPath(const fs::path& path) {
  // For example, "/a/./b/../c/" becomes "/a/c/" here and "/a/c" after the next step, while a bare
  // "/" keeps its separator.
  fs::path normal = path.lexically_normal();
  // "/a/b/" normalises to "/a/b/" (an empty last element); drop it so that a directory has one spelling.
  if (!normal.empty() && !normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

PluginDataMigrationContext::PluginDataMigrationContext(
    std::string pluginID, std::int64_t currentMajorVersion, const fs::path& currentDataRootDirectory,
    const std::map<std::int64_t, fs::path>& legacyDataRootDirectories)
    : pluginID_(std::move(pluginID)),
      currentMajorVersion_(currentMajorVersion),
      currentDataRootDirectory_(standardizedMigrationPath(currentDataRootDirectory)) {
  for (const auto& [version, root] : legacyDataRootDirectories) {
    legacyDataRootDirectories_.emplace(version, standardizedMigrationPath(root));
  }
}

fs::path PluginDataMigrationContext::currentPluginDirectory() const { return currentDataRootDirectory_ / pluginID_; }

std::optional<fs::path> PluginDataMigrationContext::legacyDirectory(const std::string& name,
                                                                    std::int64_t majorVersion) const {
  const auto found = legacyDataRootDirectories_.find(majorVersion);
  // An unlisted version gives none; a listed one gives a path whether or not that directory
  // exists.
  if (found == legacyDataRootDirectories_.end()) return std::nullopt;
  return found->second / name;
}

}  // namespace kivo::kernel_core
