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
//
// A provider that the agent proposed (its id begins with "custom-", which only proposals give) and
// whose host is written as a name or a public address connects only to public addresses: a name
// that resolves to this machine or a private network is refused when the connection is made, so
// the key and the requests never reach a local service through a public-looking name.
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
  static constexpr std::string_view proposedIDPrefix = "custom-";
  // Whether the provider of the configuration connects only to public addresses (see above).
  static bool connectsOnlyToPublicAddresses(const UserDefinedCloudProviderConfiguration& configuration);

 private:
  std::string endpoint(std::string_view path) const;

  UserDefinedCloudProviderConfiguration configuration_;
};

}  // namespace kivo::plugin_llm_manager
