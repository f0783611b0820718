#include <gtest/gtest.h>

#include <set>
#include <string>

#include "KitLLM/Service/VendorAPIService.hpp"
#include "PluginLLMProviders/CloudProvider.hpp"
#include "PluginLLMProviders/CloudProviderCatalogue.hpp"
#include "PluginLLMProviders/CloudProviderPlugin.hpp"

namespace {

using namespace kivo::plugin_llm_providers;
using kivo::kit_llm::LLMProviderAPIFormat;

// What peers and stored files rely on: ids, key accounts, user-models files and endpoint paths.
struct ExpectedProvider {
  const char* pluginSuffix;
  int order;
  const char* id;
  LLMProviderAPIFormat format;
  const char* keyAccount;
  const char* file;
  const char* path;
};

constexpr auto chat = LLMProviderAPIFormat::openAI;
constexpr auto messages = LLMProviderAPIFormat::anthropic;

const ExpectedProvider expected[] = {
    {"airouter", 1000, "airouter", chat, "Halverd_ApiKey_AiRouter", "custom-models.json", "/v1/chat/completions"},
    {"aliyun", 100, "aliyun", messages, "Halverd_ApiKey_Aliyun", "custom-models.json", "/apps/anthropic/v1/messages"},
    {"aliyun", 100, "aliyun-tokenplan", messages, "Halverd_ApiKey_AliyunTokenPlan", "custom-models-tokenplan.json",
     "/apps/anthropic/v1/messages"},
    {"anthropic", 100, "anthropic", messages, "Halverd_ApiKey_Anthropic", "custom-models.json", "/v1/messages"},
    {"deepseek", 100, "deepseek", chat, "Halverd_ApiKey_DeepSeek", "custom-models.json", "/v1/chat/completions"},
    {"feifeimiao", 1000, "feifeimiao", chat, "Halverd_ApiKey_Feifeimiao", "custom-models.json", "/v1/chat/completions"},
    {"flymux", 1000, "flymux", chat, "Halverd_ApiKey_FlyMux", "custom-models.json", "/v1/chat/completions"},
    {"happycode", 1000, "happycode", chat, "Halverd_ApiKey_HappyCode", "custom-models.json", "/v1/chat/completions"},
    {"hyperapi", 1000, "hyperapi", chat, "Halverd_ApiKey_HyperAPI", "custom-models.json", "/v1/chat/completions"},
    {"kimicode", 100, "kimi-code-openai", chat, "Halverd_ApiKey_KimiCode", "custom-models.json",
     "/coding/v1/chat/completions"},
    {"lpgpt", 1000, "lpgpt", chat, "Halverd_ApiKey_LPgpt", "custom-models.json", "/v1/chat/completions"},
    {"megallm", 1000, "megallm", chat, "Halverd_ApiKey_MegaLLM", "custom-models.json", "/v1/chat/completions"},
};

TEST(CloudProviderCatalogue, EveryProviderHasItsIdentityKeyFileAndTheEndpointGetterOfItsFormat) {
  const auto service = std::make_shared<kivo::kit_llm::VendorAPIService>();
  std::vector<const CloudProviderRecord*> rows;
  std::set<std::string> pluginIDs;
  for (const auto& plugin : cloudProviderCatalogue()) {
    EXPECT_TRUE(pluginIDs.insert(plugin.pluginID()).second) << plugin.pluginID();
    for (const auto& provider : plugin.providers) rows.push_back(&provider);
  }
  ASSERT_EQ(rows.size(), std::size(expected));

  std::set<std::string> ids, accounts;
  std::size_t index = 0;
  for (const auto& plugin : cloudProviderCatalogue()) {
    for (const auto& record : plugin.providers) {
      const auto& want = expected[index++];
      SCOPED_TRACE(want.id);
      EXPECT_EQ(plugin.suffix, want.pluginSuffix);
      EXPECT_EQ(plugin.order, want.order);
      EXPECT_TRUE(ids.insert(std::string(record.id)).second);
      EXPECT_TRUE(accounts.insert(std::string(record.apiKeyStorageKey)).second);

      const CloudProvider provider(record, "https://api.example.test", service);
      const auto info = provider.providerInfo();
      EXPECT_EQ(info.id, want.id);
      EXPECT_EQ(info.apiFormat, want.format);
      EXPECT_EQ(info.apiKeyStorageKey, want.keyAccount);
      EXPECT_EQ(provider.userModelsStore()->fileName(), want.file);
      EXPECT_FALSE(info.isLocal);
      EXPECT_TRUE(info.websiteURL);
      EXPECT_TRUE(info.containsModel(info.defaultModel));
      if (info.recommendedUtilityModel) EXPECT_TRUE(info.containsModel(*info.recommendedUtilityModel));
      for (const auto& model : info.models) {
        EXPECT_TRUE(model.supportsStreaming && model.contextWindowSize && !model.isRetired && !model.reasoning)
            << model.id;
      }

      const std::string url = std::string("https://api.example.test") + want.path;
      const auto chatEndpoint = provider.openAICompatibleConfiguration();
      const auto messagesEndpoint = provider.anthropicCompatibleConfiguration();
      if (want.format == chat) {
        ASSERT_TRUE(chatEndpoint);
        EXPECT_FALSE(messagesEndpoint);
        EXPECT_EQ(chatEndpoint->baseURL, url);
        EXPECT_TRUE(chatEndpoint->includeUsageInStreamOptions);
        EXPECT_EQ(chatEndpoint, provider.openAICompatibleConfiguration());
      } else {
        ASSERT_TRUE(messagesEndpoint);
        EXPECT_FALSE(chatEndpoint);
        EXPECT_EQ(messagesEndpoint->baseURL, url);
        EXPECT_EQ(messagesEndpoint->apiVersion, "2023-06-01");
        EXPECT_EQ(messagesEndpoint->defaultMaxTokens, 8192);
        EXPECT_TRUE(messagesEndpoint->enablesPromptCaching);
        EXPECT_EQ(messagesEndpoint, provider.anthropicCompatibleConfiguration());
      }
    }
  }
}

TEST(CloudProviderCatalogue, OnlyAnthropicAndDeepSeekNameAUtilityModel) {
  std::set<std::string> withUtility;
  for (const auto& plugin : cloudProviderCatalogue()) {
    for (const auto& record : plugin.providers) {
      if (record.recommendedUtilityModel) withUtility.insert(std::string(record.id));
    }
  }
  EXPECT_EQ(withUtility, (std::set<std::string>{"anthropic", "deepseek"}));
}

TEST(CloudProvider, WithoutAnAPIHostHasNoEndpointAndTakesItsWebSiteFromTheHost) {
  const auto service = std::make_shared<kivo::kit_llm::VendorAPIService>();
  const auto& hyperAPI = cloudProviderCatalogue()[7].providers[0];
  ASSERT_EQ(hyperAPI.id, "hyperapi");

  const CloudProvider unconfigured(hyperAPI, std::nullopt, service);
  EXPECT_FALSE(unconfigured.openAICompatibleConfiguration());
  EXPECT_FALSE(unconfigured.providerInfo().websiteURL);
  EXPECT_EQ(unconfigured.providerInfo().description, "LLM Router by");

  const CloudProvider configured(hyperAPI, "https://router.example.test", service);
  EXPECT_EQ(configured.providerInfo().websiteURL, "https://router.example.test/");
  EXPECT_EQ(configured.providerInfo().description, "LLM Router by router.example.test");
}

TEST(CloudProviderPlugin, MetadataIsTheSameForEveryPluginButIdAndName) {
  for (const auto& plugin : CloudProviderPlugin::makeAll()) {
    const auto metadata = plugin->metadata();
    const auto& record = static_cast<const CloudProviderPlugin&>(*plugin).record();
    EXPECT_EQ(metadata.id, plugin->id());
    EXPECT_EQ(metadata.name, std::string(record.name) + " 供应商");
    EXPECT_EQ(metadata.description, "");
    EXPECT_EQ(metadata.version, "1.0.0");
    EXPECT_EQ(metadata.category, kivo::kernel_core::PluginCategory::llm);
    EXPECT_EQ(metadata.stage, kivo::kernel_core::PluginStage::stable);
    EXPECT_EQ(metadata.policy, kivo::kernel_core::PluginEnablePolicy::alwaysOn);
    EXPECT_TRUE(metadata.permissions.empty());
    EXPECT_TRUE(plugin->dependencies().empty());
  }
}

TEST(CloudProviderPlugin, TheRetryWaitIsNeverNegativeUndefinedOrLongerThanAMinute) {
  const struct {
    double requested;
    double waited;
  } cases[] = {
      {-1, 0}, {0, 0}, {1.5, 1.5}, {60, 60}, {61, 60}, {1e30, 60}, {INFINITY, 60}, {-INFINITY, 0}, {NAN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CloudProviderPlugin::retryDelaySeconds(c.requested), c.waited) << c.requested;
}

}  // namespace
