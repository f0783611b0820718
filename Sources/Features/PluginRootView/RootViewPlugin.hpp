#pragma once

#include <memory>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderRootView/RootViewProviding.hpp"

namespace kivo::plugin_root_view {

// The program's root view plugin for a desktop host (not in the server's list): while booted its
// provider is the kernel's root view service, replacing whatever was there; at shutdown it removes
// whichever root view service is registered.
class RootViewPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<RootViewPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.root-view";

  // With a KivoRootViewProvider.
  RootViewPlugin();
  explicit RootViewPlugin(std::shared_ptr<provider_root_view::RootViewProviding> provider);

  static std::string emoji() { return "🏠"; }

  std::string id() const override { return pluginID; }
  int order() const override { return 0; }
  kernel_core::PluginMetadata metadata() const override;
  // Unregisters the root view service, then registers the provider (an error propagates).
  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<provider_root_view::RootViewProviding>& provider() const { return provider_; }

 private:
  std::shared_ptr<provider_root_view::RootViewProviding> provider_;
};

}  // namespace kivo::plugin_root_view
