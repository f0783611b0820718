#pragma once

#include <memory>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginModelSelector/ActionBarButton.hpp"
#include "PluginModelSelector/LLMProviderManagerBox.hpp"
#include "PluginModelSelector/ModelSelectionCapability.hpp"
#include "PluginModelSelector/ModelSelectorViewModel.hpp"
#include "PluginModelSelector/ProviderUsageStore.hpp"

namespace kivo::plugin_model_selector {

// Wires the chat's model picker. Boot, with the chat section service, the LLM manager and the
// conversation manager (without any of them: one error line and nothing else): the timeline
// recorder (over the message service, when there is one), the selection adapter, the usage store
// in the plugin's data directory (in memory without storage, with an error line), the box, the
// toast adapter and the selector model, and the bar item "<plugin id>.action-bar-button" (the
// ActionBarButton over that selector model); during a kernel's start the box holds its refreshes
// until this plugin's ready, so the providers registered after it come in as one change. Shutdown stops the selector model, drops it with the
// box and the adapter, and removes the bar item; the usage store stays. Registers no service. Main
// actor.
class ModelSelectorPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<ModelSelectorPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.model-selector";
  static constexpr const char* barItemSuffix = ".action-bar-button";

  std::string id() const override { return pluginID; }
  int order() const override { return 82; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onReady(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<ProviderUsageStore>& usageStore() const noexcept { return usageStore_; }
  const std::shared_ptr<ModelSelectionCapabilityAdapter>& selectionCapability() const noexcept {
    return selectionCapability_;
  }
  const std::shared_ptr<LLMProviderManagerBox>& selectionBox() const noexcept { return selectionBox_; }
  const std::shared_ptr<ModelSelectorViewModel>& viewModel() const noexcept { return viewModel_; }

 private:
  std::shared_ptr<ProviderUsageStore> usageStore_;
  std::shared_ptr<ModelSelectionCapabilityAdapter> selectionCapability_;
  std::shared_ptr<LLMProviderManagerBox> selectionBox_;
  std::shared_ptr<ModelSelectorViewModel> viewModel_;
};

}  // namespace kivo::plugin_model_selector
