#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>

#include "KitLLM/Provider/DefaultLLMProviding.hpp"
#include "KitLLM/Provider/LLMModelDownloadProviding.hpp"
#include "KitLLM/Records/LLMProviderError.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::kit_llm {
namespace {

namespace async = platform::async;

LLMProviderInfo infoWithModels() {
  LLMModelInfo model("m", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, false, false, false,
                     std::nullopt);
  return LLMProviderInfo("minimal", "Minimal", "", "m", {model}, false, std::nullopt, std::nullopt,
                         LLMProviderAPIFormat::openAI, "Halverd_ApiKey_Minimal", std::nullopt);
}

// A provider that supplies only the required members, plus a key for the key defaults.
class MinimalProvider : public SuperLLMProvider {
 public:
  std::string key;
  bool failSave = false;
  int saves = 0;

  std::string id() const override { return "minimal"; }
  LLMProviderInfo providerInfo() const override { return infoWithModels(); }
  async::Task<LLMResponse> send(LLMRequest) override { co_return LLMResponse{.content = "hi"}; }
};

class KeyedProvider : public MinimalProvider {
 public:
  std::string apiKey() override { return key; }
  void saveAPIKey(const std::string&) override {
    ++saves;
    if (failSave) throw VendorAPIKeyStorageError::writeFailed();
  }
};

template <class T>
T runOnMainActor(async::Task<T> task) {
  async::ScopedMainActor main;
  auto handle = async::spawn(std::move(task));
  main.executor().runUntilIdle();
  return handle.result();
}

TEST(SuperLLMProviderTest, DefaultsOfAMinimalProvider) {
  MinimalProvider provider;
  EXPECT_EQ(provider.models(), infoWithModels().models);
  EXPECT_FALSE(provider.supportsModelRefresh());
  EXPECT_EQ(provider.lastModelRefreshDate(), std::nullopt);
  EXPECT_TRUE(provider.hasAPIKey());
  EXPECT_EQ(provider.apiKey(), "");
  provider.saveAPIKey("k");
  provider.deleteAPIKey();
  try {
    provider.requireAPIKey();
    ADD_FAILURE() << "no error";
  } catch (const VendorAPIError& error) {
    EXPECT_EQ(error, VendorAPIError::missingAPIKey("Minimal"));
  }
}

TEST(SuperLLMProviderTest, RequireAPIKeyTrimsAndRejectsBlankKeys) {
  KeyedProvider provider;
  provider.key = " \tsk-live\n";
  EXPECT_EQ(provider.requireAPIKey(), "sk-live");
  EXPECT_EQ(provider.apiKey(), " \tsk-live\n");
  provider.key = " \n ";
  EXPECT_THROW(provider.requireAPIKey(), VendorAPIError);

  provider.failSave = true;
  provider.setAPIKey("k");  // the failure is swallowed
  EXPECT_EQ(provider.saves, 1);
}

TEST(DefaultLLMProvidingTest, IsAnUnconfiguredLocalPlaceholder) {
  DefaultLLMProviding provider("default");
  const auto info = provider.providerInfo();
  EXPECT_EQ(provider.id(), "default");
  EXPECT_EQ(info.displayName, "Default");
  EXPECT_TRUE(info.isLocal);
  EXPECT_EQ(info.providerType, LLMProviderType::local);
  EXPECT_TRUE(provider.models().empty());
  EXPECT_EQ(info.apiKeyStorageKey, "");

  try {
    runOnMainActor(provider.send(LLMRequest{}));
    ADD_FAILURE() << "no error";
  } catch (const LLMProviderError& error) {
    EXPECT_EQ(error, LLMProviderError::notConfigured());
    EXPECT_STREQ(error.what(), "LLM provider is not configured");
  }
  try {
    provider.requireAPIKey();
    ADD_FAILURE() << "no error";
  } catch (const VendorAPIError& error) {
    EXPECT_STREQ(error.what(), "「Default」尚未配置 API Key");
  }
  runOnMainActor(provider.refreshModels());
}

TEST(LLMProviderErrorTest, Descriptions) {
  EXPECT_STREQ(LLMProviderError::providerUnavailable("timeout").what(), "LLM provider unavailable: timeout");
  EXPECT_STREQ(LLMProviderError::emptyResponse().what(), "LLM provider returned an empty response");
  EXPECT_NE(LLMProviderError::providerUnavailable("a"), LLMProviderError::providerUnavailable("b"));
}

TEST(VendorAPIErrorTest, DescriptionsAndRenderInfo) {
  struct Case {
    VendorAPIError error;
    std::string description;
    std::optional<std::string> renderKind;
    std::optional<std::string> detail;
  };
  const std::vector<Case> cases = {
      {VendorAPIError::missingAPIKey("Halverd"), "「Halverd」尚未配置 API Key", "llm-provider-api-key-missing",
       "Missing API key for: Halverd"},
      {VendorAPIError::apiKeyAccessFailed("Halverd", "Keychain read failed"),
       "读取「Halverd」API Key 失败：Keychain read failed", "llm-provider-api-key-access-failed",
       "Keychain read failed"},
      {VendorAPIError::apiKeyAccessFailed("P", ""), "读取「P」API Key 失败：", "llm-provider-api-key-access-failed",
       ""},
      {VendorAPIError::invalidBaseURL("ht tp://x"), "无效的 API 地址：ht tp://x", std::nullopt, std::nullopt},
      {VendorAPIError::httpStatus(429, "Too Many Requests", 12.5), "服务返回 HTTP 429：Too Many Requests", std::nullopt,
       std::nullopt},
      {VendorAPIError::httpStatus(500, ""), "服务返回 HTTP 500：", std::nullopt, std::nullopt},
      {VendorAPIError::requestFailed("offline"), "请求失败：offline", std::nullopt, std::nullopt},
      {VendorAPIError::decodingFailed(""), "响应解析失败：", std::nullopt, std::nullopt},
      {VendorAPIError::emptyResponse(), "服务返回了空响应", std::nullopt, std::nullopt},
      {VendorAPIError::incompleteStream(), "流式响应在收到结束信号前中断", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.what(), c.description);
    const LLMErrorRenderInfo* info =
        dynamic_cast<const LLMErrorRenderInfo*>(static_cast<const std::exception*>(&c.error));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->renderKind(), c.renderKind) << c.description;
    EXPECT_EQ(info->rawErrorDetail(), c.detail) << c.description;
  }
  EXPECT_NE(VendorAPIError::httpStatus(429, "x", 3.0), VendorAPIError::httpStatus(429, "x"));
  EXPECT_EQ(VendorAPIError::httpStatus(429, "x", 3.0), VendorAPIError::httpStatus(429, "x", 3.0));
  EXPECT_STREQ(VendorAPIKeyStorageError::writeFailed().what(), "The API key could not be saved to the keyring.");
  // An error that does not adopt the render interface carries no render kind.
  const std::exception& plain = LLMProviderError::notConfigured();
  EXPECT_EQ(dynamic_cast<const LLMErrorRenderInfo*>(&plain), nullptr);
}

TEST(LLMModelDownloadStateTest, ComparesEveryField) {
  LLMModelDownloadState state;
  state.status = LLMModelDownloadStatus::failed("磁盘已满");
  state.downloadedModelSizesBytes = {{"a", 10}, {"b", 20}};
  auto other = state;
  EXPECT_EQ(state, other);
  other.downloadedModelSizesBytes["b"] = 21;
  EXPECT_NE(state, other);
  EXPECT_NE(LLMModelDownloadStatus::failed("x"), LLMModelDownloadStatus::failed("y"));

  int cancelled = 0;
  {
    LLMModelDownloadSubscription subscription([&] { ++cancelled; });
    LLMModelDownloadSubscription moved = std::move(subscription);
    moved.cancel();
  }
  EXPECT_EQ(cancelled, 1);
}

}  // namespace
}  // namespace kivo::kit_llm
