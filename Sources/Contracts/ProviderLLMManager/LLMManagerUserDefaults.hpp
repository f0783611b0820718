#pragma once

#include <memory>
#include <string_view>

namespace kivo::platform::defaults {
class UserDefaults;
}

namespace kivo::provider_llm_manager {

// Where the managers keep the model selection.
struct LLMManagerUserDefaults {
  LLMManagerUserDefaults() = delete;

  // The encoded LLMModelID of the selection; removed when the selection is empty.
  static constexpr std::string_view selectedModelIDKey = "com.vorlane.kivo.llmProviderManager.selectedModelID";
  // Earlier format: read at construction only, removed at every persist.
  static constexpr std::string_view selectedProviderIDKey = "com.vorlane.kivo.llmProviderManager.selectedProviderID";
  static constexpr std::string_view selectedModelKey = "com.vorlane.kivo.llmProviderManager.selectedModel";

  // The store: the process's standard user defaults unless replaced (before a manager is made).
  static std::shared_ptr<platform::defaults::UserDefaults> store();
  static void setStore(std::shared_ptr<platform::defaults::UserDefaults> store);
};

}  // namespace kivo::provider_llm_manager
