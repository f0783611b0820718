#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::provider_llm_manager {
class LLMManaging;
}

namespace kivo::plugin_llm_provider_command_code {

class GoatPlanProvider;

// Registers the GoatPlan provider with the LLM manager at boot, over one VendorAPIService of its own
// (3 attempts, 1 s base delay), with its model-list cache and user models in the plugin's data
// directory (in memory without a storage service) and its API host from the provider host
// settings, then refreshes the provider's model list once in the background and tells the manager
// when the new list is in. The refresh starts `bootRefreshDelay` after the boot, once the server
// has answered its first requests, so that neither the HTTP stack nor the network is part of the
// start. Without an LLM manager it logs one error and makes nothing. It keeps no reference to what
// it made.
class CommandCodeProviderPlugin final : public kernel_core::SuperPlugin,
                                        public logging_kit::SuperLog<CommandCodeProviderPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.llm-provider.commandcode";

  static std::string emoji() { return "🔌"; }
  static constexpr std::chrono::seconds bootRefreshDelay{2};

  std::string id() const override { return pluginID; }
  int order() const override { return 100; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;

  // The boot's refresh, after the delay: nothing when the provider is gone by then; the manager is
  // told of a new list, a failure is logged at debug level.
  static platform::async::Task<void> refreshAtBoot(std::weak_ptr<GoatPlanProvider> provider,
                                                   std::shared_ptr<provider_llm_manager::LLMManaging> manager);
};

}  // namespace kivo::plugin_llm_provider_command_code
