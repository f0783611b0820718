#pragma once

#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::plugin_llm_provider_open_code {

// Registers the OpenCode Go provider with the LLM manager at boot, over one VendorAPIService of its
// own (3 attempts, 1 s base delay), with its user models in the plugin's data directory (in memory
// without a storage service) and its API host from the provider host settings. Without an LLM
// manager it logs one error and makes nothing. It keeps no reference to what it made.
class OpenCodeProviderPlugin final : public kernel_core::SuperPlugin,
                                     public logging_kit::SuperLog<OpenCodeProviderPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.llm-provider.opencode";

  static std::string emoji() { return "🔌"; }

  std::string id() const override { return pluginID; }
  int order() const override { return 100; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
};

}  // namespace kivo::plugin_llm_provider_open_code
