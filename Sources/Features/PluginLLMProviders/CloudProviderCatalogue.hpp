#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Records/LLMModelInfo.hpp"
#include "KitLLM/Records/LLMProviderAPIFormat.hpp"
#include "KitLLM/Records/LLMProviderType.hpp"

namespace kivo::plugin_llm_providers {

// One provider of the catalogue: everything that makes it one service. The API host is not part of
// the endpoint here: the path is fixed, the host comes from ProviderHostSettings.
struct CloudProviderRecord {
  std::string_view className;  // e.g. "AliyunTokenPlanProvider"
  std::string_view id;
  std::string_view displayName;
  // Shown as is, unless `describedByDomain`: then these words, a blank and the web site's domain.
  std::string_view description;
  bool describedByDomain = false;
  kit_llm::LLMProviderAPIFormat apiFormat = kit_llm::LLMProviderAPIFormat::openAI;
  kit_llm::LLMProviderType providerType = kit_llm::LLMProviderType::cloudService;
  std::string_view defaultModel;
  std::optional<std::string_view> recommendedUtilityModel;
  std::string_view apiKeyStorageKey;
  std::string_view endpointPath;
  bool enablesPromptCaching = false;  // messages format only
  // False for a provider whose model list the user cannot edit: it has no user-models file.
  bool userEditableModels = true;
  // The built-in API origin ("https://host"), absent when the service has none the system knows.
  std::optional<std::string_view> defaultAPIHost;
  // The built-in web site; absent when it is the API host's origin ("<origin>/").
  std::optional<std::string_view> defaultWebsiteURL;
  std::span<const kit_llm::LLMModelInfo> (*builtInModels)();

  // The user-models file in the plugin's data directory.
  std::string userModelsFileName() const;
};

// One plugin of the family: its identity and the providers it registers, in order.
struct CloudProviderPluginRecord {
  std::string_view name;    // "AiRouter": the logger category, "<name>ProviderPlugin" in log lines
  std::string_view suffix;  // of the plugin id
  std::string_view pluginName;
  std::string_view pluginDescription;
  int order = 1000;
  // Absent for a plugin whose log lines carry no prefix.
  std::optional<std::string_view> emoji;
  std::vector<CloudProviderRecord> providers;

  // "com.vorlane.kivo.plugin.llm-provider.<suffix>"
  std::string pluginID() const;
};

// The plugins in the order of the server's plugin list. Any plugin whose providers all have
// user-editable models asks for its data directory; one without such providers does not.
const std::vector<CloudProviderPluginRecord>& cloudProviderCatalogue();

// The built-in model lists, one per provider (AiRouter and HyperAPI share theirs).
std::span<const kit_llm::LLMModelInfo> routerGPTModels();
std::span<const kit_llm::LLMModelInfo> aliyunCodingPlanModels();
std::span<const kit_llm::LLMModelInfo> aliyunTokenPlanModels();
std::span<const kit_llm::LLMModelInfo> anthropicModels();
std::span<const kit_llm::LLMModelInfo> deepSeekModels();
std::span<const kit_llm::LLMModelInfo> feifeimiaoModels();
std::span<const kit_llm::LLMModelInfo> flyMuxModels();
std::span<const kit_llm::LLMModelInfo> happyCodeModels();
std::span<const kit_llm::LLMModelInfo> kimiCodeModels();
std::span<const kit_llm::LLMModelInfo> lpgptModels();
std::span<const kit_llm::LLMModelInfo> megaLLMModels();
std::span<const kit_llm::LLMModelInfo> openAIModels();
std::span<const kit_llm::LLMModelInfo> openRouterModels();
std::span<const kit_llm::LLMModelInfo> stepFunPlanModels();
std::span<const kit_llm::LLMModelInfo> stepFunPlatformModels();
std::span<const kit_llm::LLMModelInfo> sublyxModels();
std::span<const kit_llm::LLMModelInfo> tokenHubModels();
std::span<const kit_llm::LLMModelInfo> xiaomiModels();
std::span<const kit_llm::LLMModelInfo> xybbzModels();
std::span<const kit_llm::LLMModelInfo> zhipuModels();

}  // namespace kivo::plugin_llm_providers
