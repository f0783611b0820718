/*
 * Keeps the download speed limit in a property list that is read from disk at each access. A write
 * reads, changes and rewrites the whole dictionary, so the calls on one store have to be
 * serialized: the Synchronously variants enter its queue, while the plain ones run on the caller's
 * thread and expect to be there already. The shared store takes its directory from a mutex-guarded
 * static when it is first used, so an injection after that does not move it.
 */
#include "PluginLLMProviderMLX/MLXProviderPluginLocalStore.hpp"

#include <mutex>
#include <system_error>

#include "KitTestIsolation/IsolatedDirectoryGuard.hpp"
#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::plugin_llm_provider_mlx {

namespace fs = std::filesystem;
namespace defaults = platform::defaults;

namespace {

// The mutex and the directory it guards are function-local statics, so they exist at first use
// whatever the order of static initialization.
std::mutex& directoryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<fs::path>& injectedDirectory() {
  static std::optional<fs::path> directory;
  return directory;
}

fs::path fallbackSettingsDirectory() {
  const auto support = platform::paths::applicationSupportDirectory();
  return (support ? *support : platform::paths::temporaryDirectory()) / "com.vorlane.Kivo" / "db_production_v6";
}

// A missing, unreadable or foreign file reads as no settings.
defaults::DefaultsDictionary readSettings(const fs::path& file) {
  // The usual case on a first start, told apart without the exception of a failed read.
  std::error_code missing;
  // Only a definite absence returns early; when exists() itself reports an error, the read is
  // tried and its failure handled below.
  if (!fs::exists(file, missing) && !missing) return {};
  try {
    auto value = defaults::readPropertyListFile(file);
    if (auto* dictionary = value.as<defaults::DefaultsDictionary>()) return std::move(*dictionary);
  } catch (const std::exception&) {
  }
  return {};
}

}  // namespace

MLXProviderPluginLocalStore::MLXProviderPluginLocalStore(const fs::path& directory)
    : queue_(platform::async::SerialExecutor::make("com.vorlane.kivo.plugin.llm-provider-mlx.store",
                                                   platform::async::WorkPriority::userInitiated)),
      fileURL_(directory / "settings.plist") {
  std::error_code ignored;
  platform::paths::createDirectories(directory, ignored);
}

MLXProviderPluginLocalStore::MLXProviderPluginLocalStore()
    : MLXProviderPluginLocalStore(kit_test_isolation::IsolatedDirectoryGuard::resolve(
          injectedSettingsDirectory(), "MLXProviderRuntime", "settingsDirectory()", fallbackSettingsDirectory)) {}

MLXProviderPluginLocalStore& MLXProviderPluginLocalStore::shared() {
  static MLXProviderPluginLocalStore store;
  return store;
}

void MLXProviderPluginLocalStore::setInjectedSettingsDirectory(std::optional<fs::path> directory) {
  std::lock_guard lock(directoryMutex());
  injectedDirectory() = std::move(directory);
}

std::optional<fs::path> MLXProviderPluginLocalStore::injectedSettingsDirectory() {
  std::lock_guard lock(directoryMutex());
  return injectedDirectory();
}

// A missing file, a missing key and a value of another type all give none. The number is not
// range-checked here, so a 0 put into the file by other means comes back as 0.
std::optional<std::int64_t> MLXProviderPluginLocalStore::readDownloadSpeedLimit() const {
  const auto settings = readSettings(fileURL_);
  const auto found = settings.find(speedLimitKey);
  if (found == settings.end()) return std::nullopt;
  if (const auto* value = found->second.as<std::int64_t>()) return *value;
  return std::nullopt;
}

void MLXProviderPluginLocalStore::writeDownloadSpeedLimit(std::optional<std::int64_t> bytesPerSecond) const {
  auto settings = readSettings(fileURL_);
  // A limit of 500000 is stored, while 0, -5 and none erase the key. The file is rewritten in
  // either case, even when there was no key to erase.
  if (bytesPerSecond && *bytesPerSecond >= 1) {
    settings[speedLimitKey] = defaults::DefaultsValue(*bytesPerSecond);
  } else {
    settings.erase(speedLimitKey);
  }
  try {
    defaults::writePropertyListFile(fileURL_, defaults::DefaultsValue(std::move(settings)));
  } catch (const std::exception&) {
  }
}

std::optional<std::int64_t> MLXProviderPluginLocalStore::readDownloadSpeedLimitSynchronously() const {
  std::optional<std::int64_t> value;
  // The local may be captured by reference because dispatchSync returns after the closure has run.
  queue_->dispatchSync([&] { value = readDownloadSpeedLimit(); });
  return value;
}

void MLXProviderPluginLocalStore::writeDownloadSpeedLimitSynchronously(std::optional<std::int64_t> bytesPerSecond) const {
  // The whole read-change-write is one job, so two callers of the same store cannot overwrite each
  // other's change with an older dictionary.
  queue_->dispatchSync([&] { writeDownloadSpeedLimit(bytesPerSecond); });
}

}  // namespace kivo::plugin_llm_provider_mlx
