#include "PluginLLMProviders/CloudProviderCatalogue.hpp"

#include "KitUserModels/UserModelEditableProvider.hpp"

namespace kivo::plugin_llm_providers {

using kit_llm::LLMProviderAPIFormat;
using kit_llm::LLMProviderType;

std::string CloudProviderRecord::userModelsFileName() const {
  return kit_user_models::UserModelEditableProvider::fileNameFor(id);
}

std::string CloudProviderPluginRecord::pluginID() const {
  return "com.vorlane.kivo.plugin.llm-provider." + std::string(suffix);
}

namespace {

constexpr auto openAI = LLMProviderAPIFormat::openAI;
constexpr auto anthropic = LLMProviderAPIFormat::anthropic;
constexpr auto relay = LLMProviderType::relay;
constexpr auto cloud = LLMProviderType::cloudService;
constexpr std::string_view chatPath = "/v1/chat/completions";
constexpr std::string_view aliyunMessagesPath = "/apps/anthropic/v1/messages";
constexpr std::string_view aliyunWebsite = "https://www.aliyun.com/product/bailian";

// A chat-completions relay whose API host and web site only the configuration knows.
CloudProviderRecord relayRow(std::string_view className, std::string_view id, std::string_view displayName,
                             std::string_view description, bool describedByDomain, std::string_view defaultModel,
                             std::string_view keyAccount, std::span<const kit_llm::LLMModelInfo> (*models)()) {
  return {className, id,    displayName,  description, describedByDomain,
          openAI,    relay, defaultModel, {},          keyAccount,
          chatPath,  false, {},           {},          models};
}

}  // namespace

const std::vector<CloudProviderPluginRecord>& cloudProviderCatalogue() {
  static const std::vector<CloudProviderPluginRecord> catalogue{
      {"AiRouter",
       "airouter",
       "AiRouter 供应商",
       1000,
       "🛫",
       {relayRow("AiRouterProvider", "airouter", "AiRouter", "LLM Router by", true, "gpt-5", "Halverd_ApiKey_AiRouter",
                 routerGPTModels)}},
      {"Aliyun",
       "aliyun",
       "Aliyun 供应商",
       100,
       "☁️",
       {{"AliyunProvider",
         "aliyun",
         "阿里云 CodingPlan",
         "阿里云 DashScope Coding Plan",
         false,
         anthropic,
         cloud,
         "qwen3.7-plus",
         {},
         "Halverd_ApiKey_Aliyun",
         aliyunMessagesPath,
         true,
         "https://coding.dashscope.aliyuncs.com",
         aliyunWebsite,
         aliyunCodingPlanModels},
        {"AliyunTokenPlanProvider",
         "aliyun-tokenplan",
         "阿里云 TokenPlan",
         "阿里云 DashScope Token Plan (Anthropic-compatible)",
         false,
         anthropic,
         cloud,
         "auto",
         {},
         "Halverd_ApiKey_AliyunTokenPlan",
         aliyunMessagesPath,
         true,
         {},
         aliyunWebsite,
         aliyunTokenPlanModels}}},
      {"Anthropic",
       "anthropic",
       "Anthropic 供应商",
       100,
       "🤖",
       {{"AnthropicProvider", "anthropic", "Anthropic", "Claude AI by Anthropic", false, anthropic, cloud,
         "claude-sonnet-4-6", "claude-haiku-4-5-20251001", "Halverd_ApiKey_Anthropic", "/v1/messages", true,
         "https://api.anthropic.com", "https://www.anthropic.com/", anthropicModels}}},
      {"DeepSeek",
       "deepseek",
       "DeepSeek 供应商",
       100,
       "🔍",
       {{"DeepSeekProvider", "deepseek", "DeepSeek", "DeepSeek AI", false, openAI, cloud, "deepseek-flash",
         "deepseek-flash", "Halverd_ApiKey_DeepSeek", chatPath, false, "https://api.deepseek.com",
         "https://www.deepseek.com/", deepSeekModels}}},
      {"Feifeimiao",
       "feifeimiao",
       "Feifeimiao 供应商",
       1000,
       "🐱",
       {relayRow("FeifeimiaoProvider", "feifeimiao", "Feifeimiao", "LLM API by feifeimiao", false, "gpt-5.5",
                 "Halverd_ApiKey_Feifeimiao", feifeimiaoModels)}},
      {"FlyMux",
       "flymux",
       "FlyMux 供应商",
       1000,
       "🪁",
       {relayRow("FlyMuxProvider", "flymux", "FlyMux", "LLM API Gateway by FlyMux", false, "gpt-5.5",
                 "Halverd_ApiKey_FlyMux", flyMuxModels)}},
      {"HappyCode",
       "happycode",
       "HappyCode 供应商",
       1000,
       "🎉",
       {relayRow("HappyCodeProvider", "happycode", "HappyCode", "AI API Gateway by HappyCode", false, "gpt-5.5",
                 "Halverd_ApiKey_HappyCode", happyCodeModels)}},
      {"HyperAPI",
       "hyperapi",
       "HyperAPI 供应商",
       1000,
       "🚀",
       {relayRow("HyperAPIProvider", "hyperapi", "HyperAPI", "LLM Router by", true, "gpt-5", "Halverd_ApiKey_HyperAPI",
                 routerGPTModels)}},
      {"KimiCode",
       "kimicode",
       "KimiCode 供应商",
       100,
       "🌙",
       {{"KimiCodeProvider",
         "kimi-code-openai",
         "Kimi Code (OpenAI)",
         "Kimi Code API via OpenAI-compatible endpoint.",
         false,
         openAI,
         cloud,
         "k3",
         {},
         "Halverd_ApiKey_KimiCode",
         "/coding/v1/chat/completions",
         false,
         "https://api.kimi.com",
         "https://www.kimi.com/",
         kimiCodeModels}}},
      {"LPgpt",
       "lpgpt",
       "LPgpt 供应商",
       1000,
       "💡",
       {relayRow("LPgptProvider", "lpgpt", "LPgpt", "Free LLM Gateway by", true, "gpt-5.4", "Halverd_ApiKey_LPgpt",
                 lpgptModels)}},
      {"MegaLLM",
       "megallm",
       "MegaLLM 供应商",
       1000,
       "🦾",
       {relayRow("MegaLLMProvider", "megallm", "MegaLLM", "MegaLLM AI", false, "gpt-5-mini", "Halverd_ApiKey_MegaLLM",
                 megaLLMModels)}},
  };
  return catalogue;
}

}  // namespace kivo::plugin_llm_providers
