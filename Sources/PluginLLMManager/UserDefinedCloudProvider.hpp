#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KitLLM/Vendor/VendorLLMProvider.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderConfiguration.hpp"

namespace kivo::plugin_llm_manager {

// The provider of one user-defined configuration: a relay cloud provider, with the configuration's
// id, name, models and API format and its key under the configuration's storage key. Its endpoint is
// the base URL (one trailing "/" dropped) followed by "/chat/completions" (chat completions and any
// unknown format), "/messages" (messages, API version "2023-06-01", 8192 tokens, no caching) or
// "/responses".
class UserDefinedCloudProvider final : public kit_llm::VendorLLMProvider {
 public:
  UserDefinedCloudProvider(UserDefinedCloudProviderConfiguration configuration,
                           std::shared_ptr<kit_llm::VendorAPIService> apiService);

  const UserDefinedCloudProviderConfiguration& configuration() const noexcept { return configuration_; }

  std::optional<kit_llm::OpenAICompatibleProviderConfiguration> openAICompatibleConfiguration() const override;
  std::optional<kit_llm::AnthropicCompatibleProviderConfiguration> anthropicCompatibleConfiguration() const override;
  std::string responsesEndpoint() const override;

  // The description a configuration gives its provider.
  static kit_llm::LLMProviderInfo describe(const UserDefinedCloudProviderConfiguration& configuration);

 private:
  std::string endpoint(std::string_view path) const;

  UserDefinedCloudProviderConfiguration configuration_;
};

}  // namespace kivo::plugin_llm_manager
