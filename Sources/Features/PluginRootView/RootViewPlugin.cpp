/*
 * Puts one root view provider into the kernel at boot and takes the root view service out again at
 * shutdown. The provider is chosen at construction and held by the plugin, so it outlives its own
 * registration.
 */
#include "PluginRootView/RootViewPlugin.hpp"

#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "PluginRootView/KivoRootViewProvider.hpp"

namespace kivo::plugin_root_view {

RootViewPlugin::RootViewPlugin() : RootViewPlugin(std::make_shared<KivoRootViewProvider>()) {}

RootViewPlugin::RootViewPlugin(std::shared_ptr<provider_root_view::RootViewProviding> provider)
    : provider_(std::move(provider)) {}

kernel_core::PluginMetadata RootViewPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, std::string("Root View"), "Provides the application's root layout",
                                     "1.0.0", kernel_core::PluginCategory::system, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void RootViewPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  // Service slots go by type: the entry there is cleared first, so until the next call returns
  // this one has been removed.
  kernel.unregisterProvider<provider_root_view::RootViewProviding>();
  kernel.registerProvider<provider_root_view::RootViewProviding>(provider_);
}

void RootViewPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  kernel.unregisterProvider<provider_root_view::RootViewProviding>();
}

}  // namespace kivo::plugin_root_view
