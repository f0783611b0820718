#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderRootView/RootViewProviding.hpp"
#include "WorkbenchRootView/WorkbenchLayoutConfiguration.hpp"

namespace kivo::workbench_root_view {

// Who the root view plugin is. The layout travels with it; the plugin itself does not read it.
struct RootViewPluginConfiguration {
  std::string pluginID;
  std::string pluginName;
  std::string pluginDescription;
  std::int64_t order = 0;
  std::string loggerSubsystem;
  RootViewLayoutConfiguration layout;

  // Without a logger subsystem the plugin id is used.
  RootViewPluginConfiguration(std::string pluginID, std::string pluginName, std::string pluginDescription,
                              std::int64_t order, std::optional<std::string> loggerSubsystem,
                              RootViewLayoutConfiguration layout);

  // "com.vorlane.kivo.plugin.root-view", "Root View", order 0, the default layout.
  static const RootViewPluginConfiguration& defaultConfiguration();

  friend bool operator==(const RootViewPluginConfiguration&, const RootViewPluginConfiguration&) = default;
};

// Registers its root view provider as the kernel's root view service while it is booted, replacing
// whatever was registered before; at shutdown it removes whichever root view service is registered.
class RootViewPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<RootViewPlugin> {
 public:
  RootViewPlugin(RootViewPluginConfiguration configuration,
                 std::shared_ptr<provider_root_view::RootViewProviding> provider);

  static std::string emoji() { return "🏠"; }

  std::string id() const override { return configuration_.pluginID; }
  int order() const override { return static_cast<int>(configuration_.order); }
  kernel_core::PluginMetadata metadata() const override;
  // Unregisters the root view service, then registers this plugin's provider (an error propagates).
  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const RootViewPluginConfiguration& configuration() const { return configuration_; }
  const std::shared_ptr<provider_root_view::RootViewProviding>& provider() const { return provider_; }
  const platform::log::Logger& logger() const { return logger_; }

 private:
  RootViewPluginConfiguration configuration_;
  std::shared_ptr<provider_root_view::RootViewProviding> provider_;
  platform::log::Logger logger_;
};

}  // namespace kivo::workbench_root_view
