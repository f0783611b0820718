#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KitLLM/Vendor/VendorLLMProvider.hpp"
#include "KitUserModels/UserModelEditableProvider.hpp"
#include "PluginLLMProviders/CloudProviderCatalogue.hpp"

namespace kivo::plugin_llm_providers {

// The one endpoint of a catalogue provider: "<API host><path>" in the provider's API format.
// Without an API host (none built in, none configured) there is none, and every request of the
// provider fails before any traffic with the base provider's "<name> 未配置 … 端点".
class CloudProviderEndpoint {
 public:
  CloudProviderEndpoint(const CloudProviderRecord& record, const std::optional<std::string>& apiHost);

  // A new value on every call; only the getter of the provider's API format answers.
  std::optional<kit_llm::OpenAICompatibleProviderConfiguration> chatCompletions() const;
  std::optional<kit_llm::AnthropicCompatibleProviderConfiguration> messages() const;

 private:
  std::optional<std::string> url_;
  kit_llm::LLMProviderAPIFormat apiFormat_;
  bool enablesPromptCaching_;
};

// The record's provider info; the web site is the built-in one, else "<API host>/" (the domain
// that ends a described-by-domain description is that site's host).
kit_llm::LLMProviderInfo makeCloudProviderInfo(const CloudProviderRecord& record,
                                               const std::optional<std::string>& apiHost);

// A catalogue provider whose model list the user can edit: the base cloud provider with the
// record's info, built-in models, user-models file and endpoint. Requests, streaming, keys and the
// user's model edits are the base classes', unchanged.
class CloudProvider final : public kit_user_models::UserModelEditableProvider {
 public:
  CloudProvider(const CloudProviderRecord& record, std::optional<std::string> apiHost,
                std::shared_ptr<kit_llm::VendorAPIService> apiService);

  std::optional<kit_llm::OpenAICompatibleProviderConfiguration> openAICompatibleConfiguration() const override;
  std::optional<kit_llm::AnthropicCompatibleProviderConfiguration> anthropicCompatibleConfiguration() const override;

 private:
  CloudProviderEndpoint endpoint_;
};

// A catalogue provider with only its built-in models and no user-models file.
class FixedModelsCloudProvider final : public kit_llm::VendorLLMProvider {
 public:
  FixedModelsCloudProvider(const CloudProviderRecord& record, std::optional<std::string> apiHost,
                           std::shared_ptr<kit_llm::VendorAPIService> apiService);

  std::optional<kit_llm::OpenAICompatibleProviderConfiguration> openAICompatibleConfiguration() const override;
  std::optional<kit_llm::AnthropicCompatibleProviderConfiguration> anthropicCompatibleConfiguration() const override;

 private:
  CloudProviderEndpoint endpoint_;
};

// The provider class the record asks for.
std::shared_ptr<kit_llm::VendorLLMProvider> makeCloudProvider(const CloudProviderRecord& record,
                                                              const std::optional<std::string>& apiHost,
                                                              std::shared_ptr<kit_llm::VendorAPIService> apiService);

}  // namespace kivo::plugin_llm_providers
