#pragma once
// Puts the temp storage into the kernel: at start it carries earlier versions' data and retention
// setting over, at boot it tells the storage where its directory is, registers the three tools
// and starts the hourly purge; at shutdown it stops the purge and removes the tools.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::platform::log {
class Logger;
}

namespace kivo::plugin_agent_temp_storage {

class ExpiredTempFilePurgeScheduler;

class AgentTempStoragePlugin final : public kernel_core::SuperPlugin,
                                     public kernel_core::PluginDataMigrating,
                                     public logging_kit::SuperLog<AgentTempStoragePlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.agent-temp-storage";
  static constexpr const char* legacyDirectoryName = "AgentTempStorage";
  static constexpr int pluginOrder = 80;
  // Written in the plugin directory once the legacy folder has been merged completely; later
  // starts leave the legacy folder alone, so files purged here are never copied back.
  static constexpr const char* legacyMergeMarkerName = ".kivo-legacy-temp-storage-merged";

  AgentTempStoragePlugin();
  ~AgentTempStoragePlugin() override;

  static const std::vector<kit_agent_tool::SuperAgentToolPtr>& tools();
  static std::string displayName();
  static const platform::log::Logger& logger();

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override;

  std::vector<std::string> legacyDataDirectoryNames() const override { return {legacyDirectoryName}; }
  void migrateData(const kernel_core::PluginDataMigrationContext& context) override;
  // The same migration with the legacy folder given (tests).
  static void migrateData(const kernel_core::PluginDataMigrationContext& context,
                          const std::filesystem::path& legacyFolder, const std::filesystem::path& userDefaultsFile);

  // Imports the retention of an earlier version's user defaults (at least 1) into settings.plist
  // when there is none yet. Never fails. The second form reads the given user-defaults file.
  static void importLegacyRetentionDays(const std::filesystem::path& pluginDirectory);
  static void importLegacyRetentionDays(const std::filesystem::path& pluginDirectory,
                                        const std::filesystem::path& userDefaultsFile);

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  bool isPurging() const;

 private:
  std::unique_ptr<ExpiredTempFilePurgeScheduler> purgeScheduler_;
};

}  // namespace kivo::plugin_agent_temp_storage
