/*
 * Keeps the overrides in a map in memory and mirrors that map to a property list file.
 * Construction reads the file first and turns to the user defaults only when the map is still
 * empty. Lookups use memory alone; a change updates the map and then saves all of it, serialized
 * on the calling thread. A flag set by a failed load makes the next save move the existing file
 * away before it writes.
 */
#include "ProviderStorage/PluginEnabledStateStore.hpp"

#include <system_error>

#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::provider_storage {

namespace {

using platform::defaults::DefaultsDictionary;
using platform::defaults::DefaultsValue;
using platform::log::pub;

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.provider-storage", "PluginEnabledStateStore");
  return instance;
}

// The dictionary as plugin id → Boolean, or none when any value is not a Boolean.
std::optional<std::map<std::string, bool>> booleanMap(const DefaultsDictionary& dictionary) {
  std::map<std::string, bool> result;
  for (const auto& [key, value] : dictionary) {
    const auto* flag = value.as<bool>();
    // One value of another type rejects the whole dictionary, so a damaged file is not taken for a
    // shorter but valid list.
    if (flag == nullptr) return std::nullopt;
    result.emplace(key, *flag);
  }
  return result;
}

}  // namespace

PluginEnabledStateStore::PluginEnabledStateStore(const std::filesystem::path& directory,
                                                 std::shared_ptr<platform::defaults::UserDefaults> defaults)
    : fileURL_(directory / fileName),
      defaults_(defaults ? std::move(defaults) : platform::defaults::UserDefaults::standard()) {
  load();
  // The map is empty after a missing file, an unreadable one and a valid empty dictionary alike,
  // so the import is tried in all three cases.
  if (overrides_.empty()) importLegacyOverrides();
}

void PluginEnabledStateStore::load() {
  std::error_code error;
  auto bytes = platform::paths::readFile(fileURL_, error);
  if (!bytes) {
    // No file yet (or no directory for it): the normal empty start.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return;
    // Something is there that cannot be read: keep it for the user rather than write over it.
    fileNeedsMovingAside_ = true;
    logger().error(pub(t()), "Cannot read overrides file ", pub(fileURL_.string()), ": ", pub(error.message()),
                   "; starting empty");
    return;
  }
  try {
    auto root = platform::defaults::parsePropertyList(*bytes);
    if (const auto* dictionary = root.as<DefaultsDictionary>()) {
      if (auto map = booleanMap(*dictionary)) {
        overrides_ = std::move(*map);
        return;
      }
    }
  } catch (const platform::defaults::PropertyListError&) {
  }
  // Reached when the bytes do not parse, when the root is not a dictionary and when a value is not
  // a Boolean. A valid empty dictionary returns above and leaves the flag down.
  fileNeedsMovingAside_ = true;
  logger().error(pub(t()), "Unreadable overrides file ", pub(fileURL_.string()), "; starting empty");
}

void PluginEnabledStateStore::importLegacyOverrides() {
  auto legacy = defaults_->dictionaryForKey(legacyDefaultsKey);
  if (!legacy) return;
  auto map = booleanMap(*legacy);
  if (!map || map->empty()) return;
  // Must come before save(), which writes whatever overrides_ holds.
  overrides_ = std::move(*map);
  // The legacy copy goes only once the overrides are safely in the file.
  save([defaults = defaults_] { defaults->removeObject(legacyDefaultsKey); });
}

std::optional<bool> PluginEnabledStateStore::enabledOverride(const std::string& pluginID) {
  auto it = overrides_.find(pluginID);
  if (it == overrides_.end()) return std::nullopt;
  return it->second;
}

void PluginEnabledStateStore::setEnabledOverride(bool enabled, const std::string& pluginID) {
  overrides_[pluginID] = enabled;
  save();
}

void PluginEnabledStateStore::removeEnabledOverride(const std::string& pluginID) {
  overrides_.erase(pluginID);
  save();
}

void PluginEnabledStateStore::save(std::function<void()> saved) {
  std::error_code error;
  platform::paths::createDirectories(fileURL_.parent_path(), error);
  if (!error && fileNeedsMovingAside_) {
    platform::paths::moveAside(fileURL_, error);
    // A file that has vanished since the load leaves nothing to preserve, so this counts as moved.
    // On any other error the flag stays up and nothing is written; the next save tries the move
    // again.
    if (error == std::errc::no_such_file_or_directory) error.clear();
    if (!error) fileNeedsMovingAside_ = false;
  }
  std::string bytes;
  if (!error) {
    DefaultsDictionary dictionary;
    for (const auto& [id, enabled] : overrides_) dictionary.emplace(id, DefaultsValue(enabled));
    try {
      bytes = platform::defaults::serializeBinaryPropertyList(DefaultsValue(std::move(dictionary)));
    } catch (const platform::defaults::PropertyListError&) {
      error = std::make_error_code(std::errc::invalid_argument);
    }
  }
  // Told on the thread that wrote the file, which with a background writer is not this one.
  auto finished = [file = fileURL_, saved = std::move(saved)](const std::error_code& error) {
    // Works on its own copies of the path and the callback and holds no pointer to the store, so
    // it does not depend on the store still being alive.
    if (!error) {
      if (saved) saved();
      return;
    }
    logger().error(pub(t()), "Failed to save plugin enabled overrides to ", pub(file.string()), ": ",
                   pub(error.message()));
  };
  // A failure while preparing is reported at once on this thread, and no write is attempted.
  if (error) return finished(error);
  // A returned value is the result of a write that has already ended, so it is reported here;
  // without one the report is left to the handler passed along.
  if (const auto written = platform::paths::writeFileAtomicallyInBackground(fileURL_, std::move(bytes), finished))
    finished(*written);
}

}  // namespace kivo::provider_storage
