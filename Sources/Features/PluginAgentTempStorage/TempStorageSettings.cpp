/*
 * Decides which directory the plugin's data lives in and keeps the retention setting in a property
 * list there. The directory is process-wide state behind one mutex; pluginDirectory() passes it,
 * together with a default, through the isolation guard. The shared store takes its path from that
 * result once, at first use, so a directory set later does not move it. Retention reads go from
 * the file through loadSettings() to a range check that falls back to the default.
 */
#include "PluginAgentTempStorage/TempStorageSettings.hpp"

#include <cmath>
#include <system_error>

#include "KitTestIsolation/IsolatedDirectoryGuard.hpp"
#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::plugin_agent_temp_storage {

namespace fs = std::filesystem;
namespace defaults = platform::defaults;

namespace {

constexpr const char* pluginID = "com.vorlane.kivo.plugin.agent-temp-storage";

std::mutex& bridgeMutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers lock bridgeMutex() before touching this value and must not let the reference outlive
// that lock.
std::optional<fs::path>& heldDirectory() {
  static std::optional<fs::path> directory;
  return directory;
}

}  // namespace

void AgentTempStoragePluginRuntimeBridge::setResolvedPluginDirectory(std::optional<fs::path> directory) {
  std::lock_guard lock(bridgeMutex());
  heldDirectory() = std::move(directory);
}

std::optional<fs::path> AgentTempStoragePluginRuntimeBridge::resolvedPluginDirectory() {
  std::lock_guard lock(bridgeMutex());
  return heldDirectory();
}

fs::path AgentTempStoragePluginRuntimeBridge::pluginDirectory() {
  return kit_test_isolation::IsolatedDirectoryGuard::resolve(resolvedPluginDirectory(),
                                                             "AgentTempStoragePluginRuntimeBridge",
                                                             "resolvedPluginDirectory", [] { return defaultPluginDirectory(); });
}

const fs::path& AgentTempStoragePluginRuntimeBridge::applicationSupportFolder() {
  // Computed once per process. With no known application support directory the folder goes below
  // the temporary directory instead of failing.
  static const fs::path folder = [] {
    const auto base = platform::paths::applicationSupportDirectory();
    return (base ? *base : platform::paths::temporaryDirectory()) / defaults::UserDefaults::standardDomain;
  }();
  return folder;
}

const fs::path& AgentTempStoragePluginRuntimeBridge::defaultPluginDirectory() {
  static const fs::path directory = applicationSupportFolder() / "db_production_v6" / pluginID;
  return directory;
}

AgentTempStoragePluginLocalStore::AgentTempStoragePluginLocalStore(fs::path pluginDirectory)
    : fileURL_(pluginDirectory / "settings.plist") {
  // A failure stays silent here; while the directory is missing, loadSettings() finds no file and
  // returns an empty dictionary.
  std::error_code ignored;
  platform::paths::createDirectories(pluginDirectory, ignored);
}

AgentTempStoragePluginLocalStore& AgentTempStoragePluginLocalStore::shared() {
  static AgentTempStoragePluginLocalStore store(AgentTempStoragePluginRuntimeBridge::pluginDirectory());
  return store;
}

defaults::DefaultsDictionary AgentTempStoragePluginLocalStore::loadSettings() const {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as present and goes on to the
  // read below instead of passing for "no settings yet".
  if (!fs::exists(fs::symlink_status(fileURL_, error))) return {};
  const auto bytes = platform::paths::readFile(fileURL_, error);
  if (!bytes) throw AgentTempStorageSettingsError(error.message());
  defaults::DefaultsValue value;
  try {
    value = defaults::parsePropertyList(*bytes);
  } catch (const defaults::PropertyListError& parseError) {
    throw AgentTempStorageSettingsError(parseError.what());
  }
  auto* dictionary = value.as<defaults::DefaultsDictionary>();
  if (!dictionary) throw AgentTempStorageSettingsError("settings.plist is not a dictionary");
  return std::move(*dictionary);
}

void AgentTempStoragePluginLocalStore::saveSettings(const defaults::DefaultsDictionary& settings) const {
  defaults::writePropertyListFile(fileURL_, defaults::DefaultsValue(settings));
}

// Takes no lock itself: the callers hold queue_, which is not recursive, so calling
// retentionDays() from here would deadlock.
std::int64_t AgentTempStoragePluginLocalStore::readRetentionDays() const {
  const auto settings = loadSettings();
  const auto found = settings.find(retentionDaysKey);
  if (found == settings.end()) return defaultRetentionDays;
  std::optional<std::int64_t> days;
  if (const auto* integer = found->second.as<std::int64_t>()) days = *integer;
  if (const auto* real = found->second.as<double>()) {
    // A real counts when it is a whole number: 14.0 gives 14, while 2.5 leaves days empty and ends
    // as 7. The bound stays below 2^63 (about 9.22e18), because casting a double beyond the int64
    // range is undefined.
    if (std::isfinite(*real) && std::trunc(*real) == *real && std::fabs(*real) < 9.0e18)
      days = static_cast<std::int64_t>(*real);
  }
  // Zero and negative values read as the default too, so callers get at least 1.
  return days && *days > 0 ? *days : defaultRetentionDays;
}

std::int64_t AgentTempStoragePluginLocalStore::retentionDays() const {
  std::lock_guard lock(queue_);
  return readRetentionDays();
}

std::int64_t AgentTempStoragePluginLocalStore::retentionDaysOrDefault() const {
  std::lock_guard lock(queue_);
  try {
    return readRetentionDays();
  } catch (const AgentTempStorageSettingsError&) {
    return defaultRetentionDays;
  }
}

void AgentTempStoragePluginLocalStore::storeRetentionDays(std::int64_t days) const {
  // Held from load to save, so two threads storing through the same store cannot overwrite each
  // other's change.
  std::lock_guard lock(queue_);
  defaults::DefaultsDictionary settings;
  try {
    settings = loadSettings();
  } catch (const AgentTempStorageSettingsError&) {
  }
  settings[retentionDaysKey] = defaults::DefaultsValue(days);
  try {
    saveSettings(settings);
  } catch (const std::exception&) {
  }
}

}  // namespace kivo::plugin_agent_temp_storage
