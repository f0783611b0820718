#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginLLMProviderMLX/MLXProviderBase.hpp"

namespace kivo::plugin_llm_provider_mlx {

// Brings the on-device models into the system. At boot it points the model cache and the plugin's
// settings file at the plugin's data directory, reads the hub endpoints from the provider host
// settings (entries "mlx-hub" and "mlx-hub-mirror"), and registers the eleven family providers
// with the LLM manager; at shutdown it unregisters them, stops the download manager and unloads
// the runtime. Its migration carries over the old model cache and the old download speed limit.
class MLXProviderPlugin final : public kernel_core::SuperPlugin,
                                public kernel_core::PluginDataMigrating,
                                public logging_kit::SuperLog<MLXProviderPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.llm-provider.mlx";
  static constexpr int pluginOrder = 100;
  static constexpr const char* legacyDirectoryName = "LLMProviderMLX";
  static constexpr const char* hubEntry = "mlx-hub";
  static constexpr const char* mirrorEntry = "mlx-hub-mirror";

  // Made with the plugin list, before any plugin boots: the machine's memory is measured meanwhile,
  // for the model lists its boot makes.
  MLXProviderPlugin();

  static std::string emoji() { return "🧠"; }
  static kernel_core::PluginMetadata pluginMetadata();
  static const platform::log::Logger& logger();

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override { return pluginMetadata(); }
  std::vector<std::string> legacyDataDirectoryNames() const override { return {legacyDirectoryName}; }

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  void migrateData(const kernel_core::PluginDataMigrationContext& context) override;
  // The migration with the old model cache folder and the user-defaults file of the old limit.
  void migrateData(const kernel_core::PluginDataMigrationContext& context, const std::filesystem::path& legacyModels,
                   const std::filesystem::path& userDefaultsFile);
  // Copies an old speed limit of at least 1 into a plugin directory that has no settings file yet.
  static void importLegacySpeedLimit(const std::filesystem::path& pluginDirectory,
                                     const std::filesystem::path& userDefaultsFile);

  // The eleven family providers, in registration order.
  static std::vector<std::shared_ptr<MLXProviderBase>> makeProviders();
};

}  // namespace kivo::plugin_llm_provider_mlx
