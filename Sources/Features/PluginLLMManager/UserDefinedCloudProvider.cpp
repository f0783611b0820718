/*
 * Turns a stored configuration into a provider the LLM manager can use. The constructor derives
 * the provider's description and its network service from the configuration, then keeps the
 * configuration. Later the endpoint methods compare its API format with their own and build their
 * URL through endpoint(). The format is read on each call, and nothing here changes the
 * configuration after construction.
 */
#include "PluginLLMManager/UserDefinedCloudProvider.hpp"

#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Http/NetworkAddress.hpp"

namespace kivo::plugin_llm_manager {

using kit_llm::LLMProviderAPIFormat;

namespace {

// Returns the caller's service as it is when there is none or no restriction applies. Otherwise
// the session's settings are copied, one flag is set, and the service is given a new session, so
// the restriction covers this provider's requests while the other settings carry over.
std::shared_ptr<kit_llm::VendorAPIService> serviceFor(const UserDefinedCloudProviderConfiguration& configuration,
                                                      std::shared_ptr<kit_llm::VendorAPIService> apiService) {
  if (!apiService || !UserDefinedCloudProvider::connectsOnlyToPublicAddresses(configuration)) return apiService;
  auto settings = apiService->session().configuration();
  settings.connectsToPublicAddressesOnly = true;
  return apiService->withSession(platform::http::URLSession(settings));
}

}  // namespace

// Each test rules out one case, in order: an id without the proposal prefix, a base URL that does
// not parse, and a loopback host such as "localhost", which must stay reachable.
bool UserDefinedCloudProvider::connectsOnlyToPublicAddresses(const UserDefinedCloudProviderConfiguration& configuration) {
  if (!configuration.id.starts_with(proposedIDPrefix)) return false;
  const auto origin = URLOrigin::parse(configuration.baseURL);
  if (!origin || origin->isLoopback()) return false;
  // A host written as a name has no numeric scope and counts as restricted, since its address is
  // known only on connecting. A literal private address gives false: it was written openly, and
  // the restriction would make it unreachable.
  const auto scope = platform::http::numericHostScope(origin->host);
  return !scope || *scope == platform::http::AddressScope::publicNetwork;
}

// Static and free of members because the constructor calls it before the object exists.
kit_llm::LLMProviderInfo UserDefinedCloudProvider::describe(
    const UserDefinedCloudProviderConfiguration& configuration) {
  std::vector<kit_llm::LLMModelInfo> models;
  for (const auto& model : configuration.models) {
    std::optional<std::int64_t> window = model.contextWindowSize;
    // A list read from a file is not validated, so the limit is applied here too: a window of 0
    // becomes absent.
    if (window && *window < 1) window.reset();
    models.emplace_back(model.id, model.displayName, window, std::nullopt, std::nullopt, /*supportsStreaming=*/true,
                        model.supportsVision, model.supportsTools, /*isRetired=*/false, std::nullopt);
  }
  return kit_llm::LLMProviderInfo(configuration.id, configuration.displayName, configuration.description,
                                  configuration.defaultModel, std::move(models), false, configuration.websiteURL(),
                                  kit_llm::LLMProviderType::relay, configuration.apiFormat(),
                                  configuration.apiKeyStorageKey(), std::nullopt);
}

// The base class is built first and reads the parameter, so the configuration may be moved only
// afterwards, into the member. Moving it earlier would leave the description empty.
UserDefinedCloudProvider::UserDefinedCloudProvider(UserDefinedCloudProviderConfiguration configuration,
                                                   std::shared_ptr<kit_llm::VendorAPIService> apiService)
    : VendorLLMProvider(describe(configuration), serviceFor(configuration, std::move(apiService))),
      configuration_(std::move(configuration)) {}

// A base ending in "/v1" or "/v1/" gives "/v1/messages" for the path "messages". The path must
// come without a leading slash.
std::string UserDefinedCloudProvider::endpoint(std::string_view path) const {
  std::string base = configuration_.baseURL;
  if (base.ends_with('/')) base.pop_back();
  return base + "/" + std::string(path);
}

std::optional<kit_llm::OpenAICompatibleProviderConfiguration> UserDefinedCloudProvider::openAICompatibleConfiguration()
    const {
  // apiFormat() maps unknown raw values to openAI, so those providers are served here as well.
  if (configuration_.apiFormat() != LLMProviderAPIFormat::openAI) return std::nullopt;
  return kit_llm::OpenAICompatibleProviderConfiguration(endpoint("chat/completions"), {}, {},
                                                        /*includeUsageInStreamOptions=*/true, false, false, false, {});
}

std::optional<kit_llm::AnthropicCompatibleProviderConfiguration>
UserDefinedCloudProvider::anthropicCompatibleConfiguration() const {
  // Absent in other formats, so the messages settings cannot be applied to a service that speaks
  // another one.
  if (configuration_.apiFormat() != LLMProviderAPIFormat::anthropic) return std::nullopt;
  kit_llm::AnthropicCompatibleProviderConfiguration messages;
  messages.baseURL = endpoint("messages");
  messages.apiVersion = "2023-06-01";
  messages.defaultMaxTokens = 8192;
  messages.enablesPromptCaching = false;
  return messages;
}

std::string UserDefinedCloudProvider::responsesEndpoint() const {
  // Other formats keep the base class's answer, as this method has no absent value to return.
  if (configuration_.apiFormat() != LLMProviderAPIFormat::responses) return VendorLLMProvider::responsesEndpoint();
  return endpoint("responses");
}

}  // namespace kivo::plugin_llm_manager
