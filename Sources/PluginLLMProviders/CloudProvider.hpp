#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KitUserModels/UserModelEditableProvider.hpp"
#include "PluginLLMProviders/CloudProviderCatalogue.hpp"

namespace kivo::plugin_llm_providers {

// One catalogue provider: the base cloud provider with the record's info, built-in models,
// user-models file and the one endpoint of its API format. Requests, streaming, keys and the user's
// model edits are the base classes', unchanged.
//
// Without an API host (none built in, none configured) the provider stays listed, and every
// request fails before any traffic with the base provider's "<name> 未配置 … 端点".
class CloudProvider final : public kit_user_models::UserModelEditableProvider {
 public:
  CloudProvider(const CloudProviderRecord& record, std::optional<std::string> apiHost,
                std::shared_ptr<kit_llm::VendorAPIService> apiService);

  // The record's provider info; the web site is the built-in one, else "<API host>/" (the domain
  // that ends a described-by-domain description is that site's host).
  static kit_llm::LLMProviderInfo makeInfo(const CloudProviderRecord& record,
                                           const std::optional<std::string>& apiHost);

  // A new value on every call; only the getter of the provider's API format answers.
  std::optional<kit_llm::OpenAICompatibleProviderConfiguration> openAICompatibleConfiguration() const override;
  std::optional<kit_llm::AnthropicCompatibleProviderConfiguration> anthropicCompatibleConfiguration() const override;

 private:
  std::optional<std::string> endpointURL_;
  kit_llm::LLMProviderAPIFormat apiFormat_;
  bool enablesPromptCaching_;
};

}  // namespace kivo::plugin_llm_providers
