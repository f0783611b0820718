#pragma once
// Where the plan storage keeps its one setting, and the store that reads and writes it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace kivo::plugin_agent_plan_storage {

// Process-wide: the plugin's data directory, set by the plugin's boot.
class AgentPlanStorageRuntime {
 public:
  AgentPlanStorageRuntime() = delete;

  static std::optional<std::filesystem::path> pluginDirectory();
  static void setPluginDirectory(std::optional<std::filesystem::path> directory);

  // The folder holding settings.plist: the plugin data directory once set, otherwise
  // defaultSettingsDirectory(), which a test process is refused
  // (kit_test_isolation::IsolatedDirectoryGuard).
  static std::filesystem::path settingsDirectory();
  // <Application Support, else the temporary directory>/com.vorlane.Kivo/db_production_v6.
  static const std::filesystem::path& defaultSettingsDirectory();
};

// settings.plist with the key "AgentPlanStorage.retentionDays". Every read and write of one store
// runs under its own lock; the file is read afresh each time. A missing or damaged file reads as
// an empty dictionary; a failed write is dropped.
class AgentPlanStoragePluginLocalStore {
 public:
  static constexpr const char* retentionDaysKey = "AgentPlanStorage.retentionDays";

  // The store in settingsDirectory(), resolved on first use.
  static std::shared_ptr<AgentPlanStoragePluginLocalStore> shared();

  AgentPlanStoragePluginLocalStore();
  explicit AgentPlanStoragePluginLocalStore(const std::filesystem::path& directory);

  const std::filesystem::path& fileURL() const noexcept { return fileURL_; }

  // The stored whole number (also 0 or negative); 0 when missing or not a whole number.
  std::int64_t storedRetentionDays() const;
  // Sets the key, keeping the other keys, and writes a binary property list atomically.
  void setRetentionDays(std::int64_t days);

 private:
  mutable std::mutex queue_;
  std::filesystem::path fileURL_;
};

}  // namespace kivo::plugin_agent_plan_storage
