/*
 * Turns a provider record and an optional API host into a ready provider. The factory picks one of
 * two classes by whether the user may edit the models; both build their info and their endpoint
 * from the same record and host. The endpoint then answers both configuration queries, and at most
 * one of them yields a value, depending on the record's API format.
 */
#include "PluginLLMProviders/CloudProvider.hpp"

#include <boost/url/parse.hpp>
#include <utility>

namespace kivo::plugin_llm_providers {

using kit_llm::LLMProviderAPIFormat;

namespace {

std::optional<std::string> websiteOf(const CloudProviderRecord& record, const std::optional<std::string>& apiHost) {
  if (record.defaultWebsiteURL) return std::string(*record.defaultWebsiteURL);
  if (apiHost) return *apiHost + "/";
  return std::nullopt;
}

std::string descriptionOf(const CloudProviderRecord& record, const std::optional<std::string>& website) {
  std::string description(record.description);
  if (!record.describedByDomain || !website) return description;
  auto parsed = boost::urls::parse_absolute_uri(*website);
  if (parsed && !parsed->encoded_host().empty()) description += " " + std::string(parsed->encoded_host());
  return description;
}

}  // namespace

kit_llm::LLMProviderInfo makeCloudProviderInfo(const CloudProviderRecord& record,
                                               const std::optional<std::string>& apiHost) {
  auto website = websiteOf(record, apiHost);
  // Made before the call: the website is moved into one of its arguments, and arguments are
  // evaluated in no fixed order.
  auto description = descriptionOf(record, website);
  // Held in a variable so that begin and end below come from the same range.
  auto models = record.builtInModels();
  std::optional<std::string> utility;
  if (record.recommendedUtilityModel) utility = std::string(*record.recommendedUtilityModel);
  return kit_llm::LLMProviderInfo(
      std::string(record.id), std::string(record.displayName), std::move(description), std::string(record.defaultModel),
      std::vector<kit_llm::LLMModelInfo>(models.begin(), models.end()), false, std::move(website), record.providerType,
      record.apiFormat, std::string(record.apiKeyStorageKey), std::move(utility));
}

CloudProviderEndpoint::CloudProviderEndpoint(const CloudProviderRecord& record,
                                             const std::optional<std::string>& apiHost)
    : apiFormat_(record.apiFormat), enablesPromptCaching_(record.enablesPromptCaching) {
  if (apiHost) url_ = *apiHost + std::string(record.endpointPath);
}

std::optional<kit_llm::OpenAICompatibleProviderConfiguration> CloudProviderEndpoint::chatCompletions() const {
  if (apiFormat_ != LLMProviderAPIFormat::openAI || !url_) return std::nullopt;
  return kit_llm::OpenAICompatibleProviderConfiguration(*url_, {}, {}, true, false, false, false, {});
}

std::optional<kit_llm::AnthropicCompatibleProviderConfiguration> CloudProviderEndpoint::messages() const {
  // The counterpart of the test in chatCompletions: the formats exclude each other, so a caller
  // can tell the protocol by which query has a value.
  if (apiFormat_ != LLMProviderAPIFormat::anthropic || !url_) return std::nullopt;
  kit_llm::AnthropicCompatibleProviderConfiguration configuration;
  configuration.baseURL = *url_;
  configuration.apiVersion = "2023-06-01";
  // The Messages API requires a token limit in each request, so the configuration carries a
  // default.
  configuration.defaultMaxTokens = 8192;
  configuration.enablesPromptCaching = enablesPromptCaching_;
  return configuration;
}

// The host is read twice, first for the info given to the base class and then for endpoint_, so it
// is passed on without a move.
CloudProvider::CloudProvider(const CloudProviderRecord& record, std::optional<std::string> apiHost,
                             std::shared_ptr<kit_llm::VendorAPIService> apiService)
    : UserModelEditableProvider(makeCloudProviderInfo(record, apiHost), std::move(apiService),
                                record.userModelsFileName()),
      endpoint_(record, apiHost) {}

std::optional<kit_llm::OpenAICompatibleProviderConfiguration> CloudProvider::openAICompatibleConfiguration() const {
  return endpoint_.chatCompletions();
}

std::optional<kit_llm::AnthropicCompatibleProviderConfiguration> CloudProvider::anthropicCompatibleConfiguration()
    const {
  return endpoint_.messages();
}

// Differs from CloudProvider in its base class, which is given no file name for user models; the
// endpoint works the same way.
FixedModelsCloudProvider::FixedModelsCloudProvider(const CloudProviderRecord& record,
                                                   std::optional<std::string> apiHost,
                                                   std::shared_ptr<kit_llm::VendorAPIService> apiService)
    : VendorLLMProvider(makeCloudProviderInfo(record, apiHost), std::move(apiService)), endpoint_(record, apiHost) {}

std::optional<kit_llm::OpenAICompatibleProviderConfiguration> FixedModelsCloudProvider::openAICompatibleConfiguration()
    const {
  return endpoint_.chatCompletions();
}

std::optional<kit_llm::AnthropicCompatibleProviderConfiguration>
FixedModelsCloudProvider::anthropicCompatibleConfiguration() const {
  return endpoint_.messages();
}

std::shared_ptr<kit_llm::VendorLLMProvider> makeCloudProvider(const CloudProviderRecord& record,
                                                              const std::optional<std::string>& apiHost,
                                                              std::shared_ptr<kit_llm::VendorAPIService> apiService) {
  // The service is moved in both branches, but the return here means only one of the moves ever
  // runs.
  if (record.userEditableModels) return std::make_shared<CloudProvider>(record, apiHost, std::move(apiService));
  return std::make_shared<FixedModelsCloudProvider>(record, apiHost, std::move(apiService));
}

}  // namespace kivo::plugin_llm_providers
