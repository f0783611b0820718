#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "KitLLM/Service/VendorAPIService.hpp"
#include "KitUserModels/UserModelEditableProvider.hpp"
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
  const char* file;  // empty: no user-models file
  const char* path;
  std::size_t models;
};

constexpr auto chat = LLMProviderAPIFormat::openAI;
constexpr auto messages = LLMProviderAPIFormat::anthropic;
constexpr const char* plain = "custom-models.json";
constexpr const char* chatPath = "/v1/chat/completions";

const ExpectedProvider expected[] = {
    {"airouter", 1000, "airouter", chat, "Halverd_ApiKey_AiRouter", plain, chatPath, 11},
    {"aliyun", 100, "aliyun", messages, "Halverd_ApiKey_Aliyun", plain, "/apps/anthropic/v1/messages", 10},
    {"aliyun", 100, "aliyun-tokenplan", messages, "Halverd_ApiKey_AliyunTokenPlan", "custom-models-tokenplan.json",
     "/apps/anthropic/v1/messages", 18},
    {"anthropic", 100, "anthropic", messages, "Halverd_ApiKey_Anthropic", plain, "/v1/messages", 5},
    {"deepseek", 100, "deepseek", chat, "Halverd_ApiKey_DeepSeek", plain, chatPath, 2},
    {"feifeimiao", 1000, "feifeimiao", chat, "Halverd_ApiKey_Feifeimiao", plain, chatPath, 5},
    {"flymux", 1000, "flymux", chat, "Halverd_ApiKey_FlyMux", plain, chatPath, 2},
    {"happycode", 1000, "happycode", chat, "Halverd_ApiKey_HappyCode", plain, chatPath, 1},
    {"hyperapi", 1000, "hyperapi", chat, "Halverd_ApiKey_HyperAPI", plain, chatPath, 11},
    {"kimicode", 100, "kimi-code-openai", chat, "Halverd_ApiKey_KimiCode", plain, "/coding/v1/chat/completions", 4},
    {"lpgpt", 1000, "lpgpt", chat, "Halverd_ApiKey_LPgpt", plain, chatPath, 2},
    {"megallm", 1000, "megallm", chat, "Halverd_ApiKey_MegaLLM", plain, chatPath, 13},
    {"openai", 100, "openai", chat, "Halverd_ApiKey_OpenAI", "", chatPath, 7},
    {"openrouter", 100, "openrouter", chat, "Halverd_ApiKey_OpenRouter", plain, "/api/v1/chat/completions", 18},
    {"stepfun", 100, "stepfun", chat, "Halverd_ApiKey_StepFun", plain, "/step_plan/v1/chat/completions", 1},
    {"stepfun", 100, "stepfun-platform", chat, "Halverd_ApiKey_StepFun", "custom-models-platform.json", chatPath, 6},
    {"sublyx", 1000, "sublyx", chat, "Halverd_ApiKey_Sublyx", plain, chatPath, 5},
    {"tencent", 100, "tencent", chat, "Halverd_ApiKey_Tencent", plain, chatPath, 23},
    {"xiaomi", 100, "xiaomi", chat, "Halverd_ApiKey_Xiaomi", plain, chatPath, 7},
    {"xiaomi", 100, "xiaomi-api", chat, "Halverd_ApiKey_XiaomiAPI", "custom-models-api.json", chatPath, 7},
    {"xybbz", 1000, "xybbz", chat, "Halverd_ApiKey_Xybbz", plain, chatPath, 2},
    {"zhipu", 100, "zhipu-api", chat, "Halverd_ApiKey_ZhipuAPI", plain, "/api/paas/v4/chat/completions", 11},
    {"zhipu", 100, "zhipu", messages, "Halverd_ApiKey_Zhipu", "custom-models-coding-plan.json",
     "/api/anthropic/v1/messages", 11},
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

  std::set<std::string> ids;
  std::size_t index = 0;
  for (const auto& plugin : cloudProviderCatalogue()) {
    for (const auto& record : plugin.providers) {
      const auto& want = expected[index++];
      SCOPED_TRACE(want.id);
      EXPECT_EQ(plugin.suffix, want.pluginSuffix);
      EXPECT_EQ(plugin.order, want.order);
      EXPECT_TRUE(ids.insert(std::string(record.id)).second);

      const auto made = makeCloudProvider(record, "https://api.example.test", service);
      const auto& provider = *made;
      const auto info = provider.providerInfo();
      const auto editable = std::dynamic_pointer_cast<kivo::kit_user_models::UserModelEditableProvider>(made);
      EXPECT_EQ(info.id, want.id);
      EXPECT_EQ(info.apiFormat, want.format);
      EXPECT_EQ(info.apiKeyStorageKey, want.keyAccount);
      EXPECT_EQ(editable ? editable->userModelsStore()->fileName() : "", want.file);
      EXPECT_EQ(info.models.size(), want.models);
      EXPECT_FALSE(info.isLocal);
      EXPECT_TRUE(info.websiteURL);
      EXPECT_TRUE(info.containsModel(info.defaultModel));
      if (info.recommendedUtilityModel) {
        EXPECT_TRUE(info.containsModel(*info.recommendedUtilityModel));
      }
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
        EXPECT_EQ(messagesEndpoint->enablesPromptCaching, info.id != "zhipu");
        EXPECT_EQ(messagesEndpoint, provider.anthropicCompatibleConfiguration());
      }
    }
  }
}

TEST(CloudProviderCatalogue, OnlyAnthropicDeepSeekAndOpenAINameAUtilityModel) {
  std::set<std::string> withUtility;
  for (const auto& plugin : cloudProviderCatalogue()) {
    for (const auto& record : plugin.providers) {
      if (record.recommendedUtilityModel) withUtility.insert(std::string(record.id));
    }
  }
  EXPECT_EQ(withUtility, (std::set<std::string>{"anthropic", "deepseek", "openai"}));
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

TEST(CloudProviderPlugin, MetadataIsTheSameForEveryPluginButIdNameAndDescription) {
  for (const auto& plugin : CloudProviderPlugin::makeAll()) {
    const auto metadata = plugin->metadata();
    const auto& record = static_cast<const CloudProviderPlugin&>(*plugin).record();
    EXPECT_EQ(metadata.id, plugin->id());
    EXPECT_EQ(metadata.name, record.pluginName);
    EXPECT_EQ(metadata.description, record.pluginDescription);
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
