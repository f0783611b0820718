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

kit_llm::LLMProviderInfo CloudProvider::makeInfo(const CloudProviderRecord& record,
                                                 const std::optional<std::string>& apiHost) {
  auto website = websiteOf(record, apiHost);
  auto models = record.builtInModels();
  std::optional<std::string> utility;
  if (record.recommendedUtilityModel) utility = std::string(*record.recommendedUtilityModel);
  return kit_llm::LLMProviderInfo(std::string(record.id), std::string(record.displayName),
                                  descriptionOf(record, website), std::string(record.defaultModel),
                                  std::vector<kit_llm::LLMModelInfo>(models.begin(), models.end()), false,
                                  std::move(website), record.providerType, record.apiFormat,
                                  std::string(record.apiKeyStorageKey), std::move(utility));
}

CloudProvider::CloudProvider(const CloudProviderRecord& record, std::optional<std::string> apiHost,
                             std::shared_ptr<kit_llm::VendorAPIService> apiService)
    : UserModelEditableProvider(makeInfo(record, apiHost), std::move(apiService), record.userModelsFileName()),
      apiFormat_(record.apiFormat),
      enablesPromptCaching_(record.enablesPromptCaching) {
  if (apiHost) endpointURL_ = *apiHost + std::string(record.endpointPath);
}

std::optional<kit_llm::OpenAICompatibleProviderConfiguration> CloudProvider::openAICompatibleConfiguration() const {
  if (apiFormat_ != LLMProviderAPIFormat::openAI || !endpointURL_) return std::nullopt;
  return kit_llm::OpenAICompatibleProviderConfiguration(*endpointURL_, {}, {}, true, false, false, false, {});
}

std::optional<kit_llm::AnthropicCompatibleProviderConfiguration> CloudProvider::anthropicCompatibleConfiguration()
    const {
  if (apiFormat_ != LLMProviderAPIFormat::anthropic || !endpointURL_) return std::nullopt;
  kit_llm::AnthropicCompatibleProviderConfiguration configuration;
  configuration.baseURL = *endpointURL_;
  configuration.apiVersion = "2023-06-01";
  configuration.defaultMaxTokens = 8192;
  configuration.enablesPromptCaching = enablesPromptCaching_;
  return configuration;
}

}  // namespace kivo::plugin_llm_providers
