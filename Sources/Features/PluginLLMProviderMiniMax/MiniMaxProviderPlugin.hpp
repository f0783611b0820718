#pragma once

#include <memory>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanViews.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::kit_llm {
class VendorAPIService;
}
namespace kivo::provider_llm_manager {
class LLMManaging;
}

namespace kivo::plugin_llm_provider_minimax {

struct MiniMaxHosts;
class MiniMaxQuotaCapabilityAdapter;
class MiniMaxSelectionGate;
class MiniMaxSelectionObserver;
class TokenPlanViewModel;

// The plugin of the MiniMax token-plan service. Its boot registers the MiniMax provider (one
// VendorAPIService of 3 attempts and 1 s base delay, the model cache and the user models in the
// plugin's data directory, in memory without storage) and, through the chat section, wires the
// token-plan quota: a view model that queries it, a gate that is on while a MiniMax token-plan model
// is in use, the toolbar item that shows it, and the capability and observer that switch the gate,
// so that the quota is fetched (when older than 300 s) each time such a model comes into use, also
// when no window shows it. Without a chat section the provider works and no quota is ever asked
// for. Shutdown ends the quota work, cancels a fetch in flight and removes the toolbar item; the
// provider stays registered. Without an LLM manager it logs one error and does nothing else.
class MiniMaxProviderPlugin final : public kernel_core::SuperPlugin,
                                    public logging_kit::SuperLog<MiniMaxProviderPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.llm-provider.minimax";
  static constexpr const char* tokenPlanBarItemID = "com.vorlane.kivo.plugin.llm-provider.minimax.token-plan";

  static std::string emoji() { return "⚡"; }

  MiniMaxProviderPlugin();
  ~MiniMaxProviderPlugin() override;

  std::string id() const override { return pluginID; }
  int order() const override { return 100; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<TokenPlanViewModel>& tokenPlanViewModel() const noexcept { return tokenPlanViewModel_; }
  const std::shared_ptr<MiniMaxSelectionGate>& selectionGate() const noexcept { return selectionGate_; }
  const std::shared_ptr<MiniMaxSelectionObserver>& selectionObserver() const noexcept { return selectionObserver_; }
  const std::shared_ptr<MiniMaxQuotaCapabilityAdapter>& quotaCapability() const noexcept { return quotaCapability_; }

 private:
  void registerTokenPlanQuota(kernel_core::KernelCoreContainer& kernel,
                              const std::shared_ptr<provider_llm_manager::LLMManaging>& manager,
                              const std::shared_ptr<kit_llm::VendorAPIService>& apiService, const MiniMaxHosts& hosts);

  platform::log::Logger logger_;
  std::shared_ptr<TokenPlanViewModel> tokenPlanViewModel_;
  std::shared_ptr<MiniMaxSelectionGate> selectionGate_;
  std::shared_ptr<MiniMaxSelectionObserver> selectionObserver_;
  std::shared_ptr<MiniMaxQuotaCapabilityAdapter> quotaCapability_;
};

}  // namespace kivo::plugin_llm_provider_minimax
