/*
 * Keeps one retention number in a property list and decides which folder holds that file. The
 * folder comes from a process-wide optional path under its own mutex, and the store fixes its file
 * path from that folder when it is constructed. The plugin directory therefore has to be set
 * before the first call of shared(), since a later change does not move that store.
 */
#include "PluginAgentPlanStorage/AgentPlanStorageSettings.hpp"

#include <cmath>
#include <system_error>

#include "KitTestIsolation/IsolatedDirectoryGuard.hpp"
#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::plugin_agent_plan_storage {

namespace defaults = platform::defaults;
namespace paths = platform::paths;

namespace {

// The lock and the path below are function-local statics, built on first call, so static
// initialisers in other source files can already use them.
std::mutex& runtimeLock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::filesystem::path>& heldPluginDirectory() {
  static std::optional<std::filesystem::path> directory;
  return directory;
}

// An unreadable file, bytes that do not parse and a root that is not a dictionary all give the
// same empty result, so callers cannot tell them apart.
defaults::DefaultsDictionary readDictionary(const std::filesystem::path& file) {
  std::error_code error;
  auto bytes = paths::readFile(file, error);
  if (!bytes) return {};
  try {
    auto value = defaults::parsePropertyList(*bytes);
    if (auto* dictionary = value.as<defaults::DefaultsDictionary>()) return std::move(*dictionary);
  } catch (const defaults::PropertyListError&) {
  }
  return {};
}

}  // namespace

std::optional<std::filesystem::path> AgentPlanStorageRuntime::pluginDirectory() {
  std::lock_guard lock(runtimeLock());
  return heldPluginDirectory();
}

void AgentPlanStorageRuntime::setPluginDirectory(std::optional<std::filesystem::path> directory) {
  std::lock_guard lock(runtimeLock());
  heldPluginDirectory() = std::move(directory);
}

std::filesystem::path AgentPlanStorageRuntime::settingsDirectory() {
  // pluginDirectory() has released its lock before resolve() starts, and the default travels as a
  // callable, so it is not computed up front.
  return kit_test_isolation::IsolatedDirectoryGuard::resolve(pluginDirectory(), "AgentPlanStorageRuntime",
                                                             "settingsDirectory()", [] { return defaultSettingsDirectory(); });
}

const std::filesystem::path& AgentPlanStorageRuntime::defaultSettingsDirectory() {
  static const std::filesystem::path directory = [] {
    auto base = paths::applicationSupportDirectory().value_or(paths::temporaryDirectory());
    return base / "com.vorlane.Kivo" / "db_production_v6";
  }();
  return directory;
}

std::shared_ptr<AgentPlanStoragePluginLocalStore> AgentPlanStoragePluginLocalStore::shared() {
  static const auto store = std::make_shared<AgentPlanStoragePluginLocalStore>();
  return store;
}

AgentPlanStoragePluginLocalStore::AgentPlanStoragePluginLocalStore()
    : AgentPlanStoragePluginLocalStore(AgentPlanStorageRuntime::settingsDirectory()) {}

AgentPlanStoragePluginLocalStore::AgentPlanStoragePluginLocalStore(const std::filesystem::path& directory)
    : fileURL_(directory / "settings.plist") {
  // A failure here does not stop construction: with no folder, reads find no file and give 0.
  std::error_code ignored;
  paths::createDirectories(directory, ignored);
}

std::int64_t AgentPlanStoragePluginLocalStore::storedRetentionDays() const {
  std::lock_guard lock(queue_);
  auto dictionary = readDictionary(fileURL_);
  auto found = dictionary.find(retentionDaysKey);
  if (found == dictionary.end()) return 0;
  if (auto* integer = found->second.as<std::int64_t>()) return *integer;
  if (auto* number = found->second.as<double>()) {
    // A whole number stored as a real is accepted, so 30.0 reads as 30 while 30.5 falls through to
    // 0. The bound sits just below 2^63 (about 9.22e18), which keeps the cast in range.
    if (std::isfinite(*number) && std::trunc(*number) == *number && std::fabs(*number) < 9.2e18) {
      return static_cast<std::int64_t>(*number);
    }
  }
  return 0;
}

void AgentPlanStoragePluginLocalStore::setRetentionDays(std::int64_t days) {
  std::lock_guard lock(queue_);
  // Loading and writing happen under one hold of the lock, so two setters on this store cannot
  // lose each other's changes.
  auto dictionary = readDictionary(fileURL_);
  dictionary[retentionDaysKey] = defaults::DefaultsValue(days);
  try {
    defaults::writePropertyListFile(fileURL_, defaults::DefaultsValue(std::move(dictionary)));
  } catch (const std::exception&) {
    // A write that cannot be completed is dropped; the old file stays.
  }
}

}  // namespace kivo::plugin_agent_plan_storage
