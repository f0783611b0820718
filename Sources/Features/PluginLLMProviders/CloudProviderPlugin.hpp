#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/SuperPlugin.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginLLMProviders/CloudProviderCatalogue.hpp"

namespace kivo::plugin_llm_providers {

// The plugin of one catalogue row. Its boot builds the row's providers over one shared
// VendorAPIService (3 attempts, 1 s base delay), places their user models in the plugin's data
// directory (in memory when there is no storage service; not looked up when no provider has
// user-editable models) and registers them with the LLM manager in the row's order. Without an LLM manager it logs one
// error and does nothing else. It keeps no reference to what it made; shutdown leaves the providers registered.
class CloudProviderPlugin final : public kernel_core::SuperPlugin {
 public:
  // The longest wait between two attempts that the sleeper honours, as the service caps a
  // server's Retry-After.
  static constexpr double maximumRetryDelaySeconds = 60;

  explicit CloudProviderPlugin(const CloudProviderPluginRecord& record);

  // One plugin per catalogue row, in catalogue order.
  static std::vector<std::shared_ptr<kernel_core::SuperPlugin>> makeAll();

  // The seconds the sleeper waits for a requested delay: negative and not-a-number wait nothing,
  // anything above the maximum (infinity included) waits the maximum.
  static double retryDelaySeconds(double requested);
  static kit_llm::VendorAPIService::Sleeper retrySleeper();
  // The HTTP service of a provider plugin: the kernel's network service when one is registered
  // (asked without a resolve miss, since none usually is), 3 attempts, 1 s base delay, `retrySleeper`.
  static std::shared_ptr<kit_llm::VendorAPIService> makeAPIService(kernel_core::KernelCoreContainer& kernel);

  std::string id() const override { return id_; }
  int order() const override { return record_.order; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;

  const CloudProviderPluginRecord& record() const noexcept { return record_; }
  // The log prefix: thread marker, the row's emoji, "<Name>ProviderPlugin"; empty for a row
  // without an emoji.
  std::string t() const;

 private:
  const CloudProviderPluginRecord& record_;
  std::string id_;
  platform::log::Logger logger_;
};

}  // namespace kivo::plugin_llm_providers
