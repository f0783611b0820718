#pragma once
// Fits the file log into the kernel: at boot it puts the log directory into the plugin's storage
// directory (moving the files of the older "FileLog" folder in), starts the coordinator, stops it
// when an uninstall is announced, and offers it as the diagnostics service; at shutdown it stops it.
#include <filesystem>
#include <string>
#include <vector>

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace kivo::plugin_file_log {

class FileLogPlugin final : public kernel_core::SuperPlugin,
                            public kernel_core::PluginDataMigrating,
                            public logging_kit::SuperLog<FileLogPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.file-log";
  static constexpr const char* legacyDirectoryName = "FileLog";
  static constexpr int pluginOrder = 1;

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override;
  std::vector<std::string> legacyDataDirectoryNames() const override { return {legacyDirectoryName}; }

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  // Moves the "*.log" files (any letter case, hidden ones too) of `legacyFolder` into `directory`;
  // a name already taken gets "-legacy-<UUID>" before its extension. Stops at the first failure;
  // an emptied legacy folder is deleted.
  static void moveLegacyLogFiles(const std::filesystem::path& legacyFolder, const std::filesystem::path& directory);

 private:
  platform::notifications::ObserverToken uninstallObserver_;
};

}  // namespace kivo::plugin_file_log
