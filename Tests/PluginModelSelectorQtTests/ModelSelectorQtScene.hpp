#pragma once

// The selector over the server's LLM manager with a provider named in Chinese, whose model is in
// use: the scene both Qt tests draw.

#include <memory>

#include "PluginModelSelector/ModelSelectorViewModel.hpp"
#include "PluginModelSelectorTests/SelectorTestSupport.hpp"

namespace selector_test {

class SelectorQtTest : public SelectorTest {
 protected:
  SelectorQtTest() {
    manager->registerProvider(zhipu);
    manager->registerProvider(std::make_shared<RelayProvider>());
    manager->select("zhipu", "glm-4-长文本", kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  }
  std::shared_ptr<kivo::plugin_model_selector::ModelSelectorViewModel> selector() {
    return kivo::plugin_model_selector::ModelSelectorViewModel::make(
        kivo::plugin_model_selector::LLMProviderManagerBox::make(manager, adapter(conversations)),
        std::make_shared<kivo::plugin_model_selector::ProviderUsageStore>(std::nullopt), toasts);
  }

  std::shared_ptr<scripted_llm::ScriptedProvider> zhipu = std::make_shared<scripted_llm::ScriptedProvider>(
      "zhipu", "智谱清言", std::vector<std::string>{"glm-4-plus", "glm-4-长文本", "glm-4v-视觉"});
};

}  // namespace selector_test
