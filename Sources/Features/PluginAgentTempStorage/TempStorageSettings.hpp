#pragma once
// Where the temporary-file storage keeps its files, and its one setting: the retention in days,
// key "AgentTempStorage.retentionDays" of <plugin directory>/settings.plist (default 7).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "Platform/Defaults/DefaultsValue.hpp"

namespace kivo::plugin_agent_temp_storage {

inline constexpr const char* retentionDaysKey = "AgentTempStorage.retentionDays";
inline constexpr std::int64_t defaultRetentionDays = 7;

// The plugin directory of this process: set by the plugin at boot from the storage service, else
// <application support>/db_production_v6/com.vorlane.kivo.plugin.agent-temp-storage/, which a test
// process is refused (kit_test_isolation::IsolatedDirectoryGuard).
struct AgentTempStoragePluginRuntimeBridge {
  AgentTempStoragePluginRuntimeBridge() = delete;

  static void setResolvedPluginDirectory(std::optional<std::filesystem::path> directory);
  static std::optional<std::filesystem::path> resolvedPluginDirectory();
  static std::filesystem::path pluginDirectory();
  static const std::filesystem::path& defaultPluginDirectory();
  // The user's data folder followed by the application's identifier (the legacy data lives below it).
  static const std::filesystem::path& applicationSupportFolder();
};

class AgentTempStorageSettingsError : public std::runtime_error {
 public:
  explicit AgentTempStorageSettingsError(std::string text)
      : std::runtime_error("Failed to read temp storage settings: " + text), text_(std::move(text)) {}
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// Reads and writes settings.plist. Reads of the retention are serialised by the store's lock.
class AgentTempStoragePluginLocalStore {
 public:
  // Creates the plugin directory (mode 0700) when missing; a failure is ignored.
  explicit AgentTempStoragePluginLocalStore(std::filesystem::path pluginDirectory);

  // Created on first use over AgentTempStoragePluginRuntimeBridge::pluginDirectory().
  static AgentTempStoragePluginLocalStore& shared();

  const std::filesystem::path& fileURL() const noexcept { return fileURL_; }

  // The dictionary of the file, empty when there is none. Throws AgentTempStorageSettingsError.
  platform::defaults::DefaultsDictionary loadSettings() const;
  // Writes a binary property list atomically (0600). Throws the serialiser's or file system's error.
  void saveSettings(const platform::defaults::DefaultsDictionary& settings) const;

  // A positive integer value, else 7. Throws AgentTempStorageSettingsError.
  std::int64_t retentionDays() const;
  std::int64_t retentionDaysOrDefault() const;
  // Sets the retention, keeping the other keys of a readable file; never fails.
  void storeRetentionDays(std::int64_t days) const;

 private:
  std::int64_t readRetentionDays() const;

  std::filesystem::path fileURL_;
  mutable std::mutex queue_;
};

}  // namespace kivo::plugin_agent_temp_storage
