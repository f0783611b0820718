#include "KernelCore/PluginDataMigrationUtility.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Foundation/Random.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kernel_core {

namespace fs = std::filesystem;

namespace {

using Item = PluginDataMigrationFileManager::Item;

bool isMarker(const fs::path& path) { return path.filename() == PluginDataMigrationUtility::markerFileName; }

constexpr std::string_view temporaryPrefix = ".kivo-migration-";
constexpr std::size_t temporaryDigits = 16;

// A hidden name in `folder` for an item while it is copied.
fs::path temporaryName(const fs::path& folder) {
  return folder /
         (std::string(temporaryPrefix) + platform::foundation::hexEncode(platform::foundation::randomBytes(8)));
}

// Whether the item bears a name that temporaryName gives.
bool isTemporary(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.size() != temporaryPrefix.size() + temporaryDigits || !name.starts_with(temporaryPrefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(temporaryPrefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Items of a source that are never copied: markers and temporaries of an earlier migration.
bool isSkipped(const Item& item) { return isMarker(item.path) || isTemporary(item.path); }

// Copies the tree below `source` into the new, empty directory `destination`, skipped items left
// out, and flushes every file and directory it makes.
void copyTree(const fs::path& source, const fs::path& destination, const PluginDataMigrationFileManager& fileManager) {
  for (const Item& item : fileManager.contentsOfDirectory(source)) {
    if (isSkipped(item)) continue;
    const fs::path target = destination / item.path.filename();
    if (item.isDirectory) {
      fileManager.createDirectoryLike(target, item.path);
      copyTree(item.path, target, fileManager);
    } else {
      fileManager.copyFile(item.path, target);
      fileManager.synchronize(target);
    }
  }
  fileManager.synchronize(destination);
}

// Copies `item` to `target` in `folder` under a temporary name first, flushes the copy, then
// renames it into place, so that `target` only ever appears complete. A failed copy leaves nothing
// behind. The rename itself is durable once the caller has flushed `folder`.
void copyIntoPlace(const Item& item, const fs::path& target, const fs::path& folder,
                   const PluginDataMigrationFileManager& fileManager) {
  const fs::path temporary = temporaryName(folder);
  try {
    if (item.isDirectory) {
      fileManager.createDirectoryLike(temporary, item.path);
      copyTree(item.path, temporary, fileManager);
    } else {
      fileManager.copyFile(item.path, temporary);
      fileManager.synchronize(temporary);
    }
    fileManager.moveItem(temporary, target);
  } catch (...) {
    try {
      fileManager.removeItem(temporary);
    } catch (...) {
      // The copy's own failure is the one to report.
    }
    throw;
  }
}

std::optional<std::int64_t> integerValue(const platform::json::Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (std::in_range<std::int64_t>(number)) return static_cast<std::int64_t>(number);
    return std::nullopt;
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

void PluginDataMigrationUtility::migrateLegacyDirectories(const std::vector<std::string>& legacyDirectoryNames,
                                                          const PluginDataMigrationContext& context,
                                                          const PluginDataMigrationFileManager& fileManager) {
  // Without an older data root there is nothing to copy and no marker to read: most homes, and
  // every plugin of them at every start.
  const auto& roots = context.legacyDataRootDirectories();
  if (roots.empty()) return;
  const fs::path target = context.currentPluginDirectory();
  const fs::path marker = target / markerFileName;
  if (isMigrationComplete(marker, context, fileManager)) return;

  std::vector<std::string> names{context.pluginID()};
  for (const std::string& name : legacyDirectoryNames) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }

  // Newest version first, and within a version the plugin id before the legacy names: the merge
  // never replaces, so the first source holding a file is the one whose copy wins.
  std::vector<fs::path> sources;
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
    for (const std::string& name : names) {
      const fs::path candidate = root->second / name;
      if (fileManager.directoryExists(candidate, true)) sources.push_back(candidate);
    }
  }
  if (sources.empty()) return;

  fileManager.createDirectories(target);
  const fs::path standardTarget = standardizedMigrationPath(target);
  for (const fs::path& source : sources) {
    if (standardizedMigrationPath(source) == standardTarget) continue;
    mergeDirectory(source, target, fileManager);
  }

  platform::json::Json fromVersions = platform::json::Json::array();
  for (const auto& [version, root] : roots) fromVersions.push_back(version);
  const platform::json::Json record{
      {"completed", true},
      {"completedAt", platform::foundation::Date::now().iso8601String()},
      {"fromVersions", std::move(fromVersions)},
      {"toVersion", context.currentMajorVersion()},
  };
  fileManager.writeFileAtomically(marker, platform::json::dump(record));
}

void PluginDataMigrationUtility::mergeDirectory(const fs::path& source, const fs::path& destination,
                                                const PluginDataMigrationFileManager& fileManager) {
  // What an interrupted run was copying here: never renamed into place, so nobody else uses it.
  for (const Item& leftover : fileManager.contentsOfDirectory(destination)) {
    if (isTemporary(leftover.path)) fileManager.removeItem(leftover.path);
  }
  bool placed = false;
  for (const Item& item : fileManager.contentsOfDirectory(source)) {
    if (isSkipped(item)) continue;
    const fs::path target = destination / item.path.filename();
    if (!fileManager.itemExists(target)) {
      copyIntoPlace(item, target, destination, fileManager);
      placed = true;
    } else if (item.isDirectory && fileManager.directoryExists(target, false)) {
      mergeDirectory(item.path, target, fileManager);
    }
    // Anything else already at the target stays as it is.
  }
  if (placed) fileManager.synchronize(destination);
}

bool PluginDataMigrationUtility::isMigrationComplete(const fs::path& markerURL,
                                                     const PluginDataMigrationContext& context,
                                                     const PluginDataMigrationFileManager& fileManager) {
  const std::optional<std::string> bytes = fileManager.contentsOfFile(markerURL);
  if (!bytes) return false;
  const std::optional<platform::json::Json> record = platform::json::tryParse(*bytes);
  if (!record || !record->is_object()) return false;
  const auto completed = record->find("completed");
  if (completed == record->end() || !completed->is_boolean() || !completed->get<bool>()) return false;
  const auto toVersion = record->find("toVersion");
  if (toVersion == record->end() || integerValue(*toVersion) != context.currentMajorVersion()) return false;
  return fileManager.directoryExists(context.currentPluginDirectory(), true);
}

}  // namespace kivo::kernel_core
