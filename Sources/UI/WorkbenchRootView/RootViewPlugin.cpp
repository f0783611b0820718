/*
 * Makes a ready-made root view provider available in the kernel container between boot and
 * shutdown. The configuration supplies the plugin's metadata and its log subsystem, while the
 * provider comes in separately through the constructor. The plugin keeps its own reference, so
 * removing the registration at shutdown does not by itself destroy the provider.
 */
#include "WorkbenchRootView/RootViewPlugin.hpp"

#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"

namespace kivo::workbench_root_view {

// Without a logger subsystem the plugin id serves as one. It is read through this->pluginID
// because the parameter has been moved from by then, which requires the member pluginID to be
// declared before loggerSubsystem.
RootViewPluginConfiguration::RootViewPluginConfiguration(std::string pluginID, std::string pluginName,
                                                         std::string pluginDescription, std::int64_t order,
                                                         std::optional<std::string> loggerSubsystem,
                                                         RootViewLayoutConfiguration layout)
    : pluginID(std::move(pluginID)),
      pluginName(std::move(pluginName)),
      pluginDescription(std::move(pluginDescription)),
      order(order),
      loggerSubsystem(loggerSubsystem ? std::move(*loggerSubsystem) : this->pluginID),
      layout(std::move(layout)) {}

const RootViewPluginConfiguration& RootViewPluginConfiguration::defaultConfiguration() {
  static const RootViewPluginConfiguration configuration("com.vorlane.kivo.plugin.root-view", "Root View",
                                                         "Provides the application's root layout", 0, std::nullopt,
                                                         RootViewLayoutConfiguration::defaultConfiguration());
  return configuration;
}

// The logger takes its subsystem from configuration_, not from the moved-from parameter, so
// configuration_ must be declared before logger_.
RootViewPlugin::RootViewPlugin(RootViewPluginConfiguration configuration,
                               std::shared_ptr<provider_root_view::RootViewProviding> provider)
    : configuration_(std::move(configuration)),
      provider_(std::move(provider)),
      logger_(configuration_.loggerSubsystem, "RootView") {}

kernel_core::PluginMetadata RootViewPlugin::metadata() const {
  return kernel_core::PluginMetadata(configuration_.pluginID, configuration_.pluginName,
                                     configuration_.pluginDescription, "1.0.0", kernel_core::PluginCategory::general,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void RootViewPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  // Whatever is registered under this interface goes first, so that the plugin's provider takes
  // its place.
  kernel.unregisterProvider<provider_root_view::RootViewProviding>();
  kernel.registerProvider<provider_root_view::RootViewProviding>(provider_);
}

void RootViewPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  // Removal goes by interface type, not by instance, and a provider displaced at boot is not put
  // back.
  kernel.unregisterProvider<provider_root_view::RootViewProviding>();
}

}  // namespace kivo::workbench_root_view
