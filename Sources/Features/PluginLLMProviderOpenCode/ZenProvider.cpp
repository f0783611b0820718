/*
 * Supplies a fixed provider record to the user-model base class, which receives the service and
 * file name unchanged.
 */
#include "PluginLLMProviderOpenCode/ZenProvider.hpp"

#include <utility>

namespace kivo::plugin_llm_provider_open_code {

// The empty string, empty list and nullopt are the parts of the record left without a value.
ZenProvider::ZenProvider(std::shared_ptr<kit_llm::VendorAPIService> apiService, std::string userModelsFileName)
    : UserModelEditableProvider(
          kit_llm::LLMProviderInfo("opencode-zen", "OpenCode Zen", "OpenCode Zen 系列模型服务", "", {}, false,
                                   "https://opencode.ai/", kit_llm::LLMProviderType::cloudService,
                                   kit_llm::LLMProviderAPIFormat::openAI, "Halverd_ApiKey_OpenCodeZen", std::nullopt),
          std::move(apiService), std::move(userModelsFileName)) {}

}  // namespace kivo::plugin_llm_provider_open_code
