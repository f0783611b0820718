/*
 * Checks how model ids become model details and how the provider builds its list from built-in,
 * fetched and user-saved models. The static functions are tested directly with ids, JSON bodies
 * and lists. The fixture then runs whole refreshes against a local HTTP server: the key is read,
 * the service's list is parsed, merged with the built-in one and cached in models.json. A refresh
 * that fails must leave the earlier list, date and file as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "MiniMaxTestSupport.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxLocalStore.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxOpenAIProvider.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kit_llm::LLMModelInfo;
using kivo::kit_llm::LLMReasoningCapability;
using kivo::kit_llm::VendorAPIError;
using kivo::plugin_llm_provider_minimax::MiniMaxHosts;
using kivo::plugin_llm_provider_minimax::MiniMaxLocalStore;
using kivo::plugin_llm_provider_minimax::MiniMaxOpenAIProvider;
using Strategy = LLMReasoningCapability::OffStrategy;
using kivo::test::Reply;

// The three reasoning outcomes an id can lead to here besides none: effort levels for version 3
// with a minor of at least 1, a switch to disable thinking for 3.0, and no parameters for version
// 2.
const LLMReasoningCapability fiveEfforts({"low", "medium", "high", "xhigh", "max"}, Strategy::lowestEffort("low"));
const LLMReasoningCapability thinkingOff({}, Strategy::disableThinkingParameter());
const LLMReasoningCapability omitted({}, Strategy::omitParameters());

std::vector<std::string> idsOf(const std::vector<LLMModelInfo>& models) {
  std::vector<std::string> ids;
  for (const auto& model : models) ids.push_back(model.id);
  return ids;
}

// Returns a pointer into the given vector, valid while that vector lives and is not changed, or
// null when no id matches. With duplicate ids the first one wins.
const LLMModelInfo* find(const std::vector<LLMModelInfo>& models, const std::string& id) {
  for (const auto& model : models) {
    if (model.id == id) return &model;
  }
  return nullptr;
}

TEST(MiniMaxModelVersions, TheVersionInTheIdDecidesWindowVisionAndReasoning) {
  const struct {
    // Empty optionals mean that the id tells nothing, which is different from a version of 0.
    const char* id;
    std::optional<std::int64_t> major, minor, window;
    bool vision;
    std::optional<LLMReasoningCapability> reasoning;
  } cases[] = {
      {"MiniMax-M3.1-Flash", 3, 1, 1000000, true, fiveEfforts},
      {"MiniMax-M3", 3, 0, 1000000, true, thinkingOff},
      {"MiniMax-M3.5", 3, 5, 1000000, true, fiveEfforts},
      {"MiniMax-M3-Pro", 3, 0, 1000000, true, thinkingOff},
      {"MiniMax-M3.", 3, 0, 1000000, true, thinkingOff},
      {"MiniMax-M2.5", 2, 5, 204800, false, omitted},
      {"minimax-m2", 2, 0, 204800, false, omitted},
      {"M3", 3, 0, 1000000, true, thinkingOff},
      {"MiniMax-M10", 10, 0, std::nullopt, false, std::nullopt},
      {"abab6.5s-chat", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
      {"MiniMax-M99999999999999999999", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
      {"MiniMax-M3.99999999999999999999", 3, INT64_MAX, 1000000, true, fiveEfforts},
      {"", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(MiniMaxOpenAIProvider::majorVersion(c.id), c.major);
    EXPECT_EQ(MiniMaxOpenAIProvider::minorVersion(c.id), c.minor);
    EXPECT_EQ(MiniMaxOpenAIProvider::derivedContextWindow(c.id), c.window);
    EXPECT_EQ(MiniMaxOpenAIProvider::derivedVision(c.id), c.vision);
    EXPECT_EQ(MiniMaxOpenAIProvider::reasoningCapability(c.id), c.reasoning);
  }
}

TEST(MiniMaxRemoteModels, ParsingTakesTheIdsOfDataAndRefusesWhatIsNotAList) {
  const auto models = MiniMaxOpenAIProvider::parseRemoteModels(
      R"({"object":"list","data":[{"id":"MiniMax-M2.5","owned_by":"x"},{"id":""},{"id":7},{},)"
      R"({"id":"abab6.5s-chat"},{"id":"MiniMax-M2.5"}]})");
  // Rows with an empty, numeric or missing id are skipped one by one. Order is kept, and so is the
  // repeated id: parsing does not remove duplicates.
  EXPECT_EQ(idsOf(models), (std::vector<std::string>{"MiniMax-M2.5", "abab6.5s-chat", "MiniMax-M2.5"}));
  EXPECT_EQ(models[0].contextWindowSize, 204800);
  EXPECT_TRUE(models[0].supportsStreaming && models[0].supportsTools);
  EXPECT_EQ(models[1].contextWindowSize, std::nullopt);
  EXPECT_EQ(models[1].reasoning, std::nullopt);
  // A list whose rows have no usable id gives an empty result, not an exception; refreshModels
  // turns that into an error of its own.
  EXPECT_TRUE(MiniMaxOpenAIProvider::parseRemoteModels(R"({"data":[{"name":"x"}]})").empty());

  // A top-level array is reported like broken JSON. Under "data", one element that is not an
  // object refuses the whole list, although an object without an id is merely skipped.
  const struct {
    const char* body;
    const char* message;
  } failures[] = {
      {"not json", "JSON 解析失败"},
      {R"([{"id":"MiniMax-M3"}])", "JSON 解析失败"},
      {R"({"object":"list"})", "缺少 data 字段或为空"},
      {R"({"data":[]})", "缺少 data 字段或为空"},
      {R"({"data":{"id":"MiniMax-M3"}})", "缺少 data 字段或为空"},
      {R"({"data":[{"id":"MiniMax-M3"},"MiniMax-M2"]})", "缺少 data 字段或为空"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.body);
    try {
      MiniMaxOpenAIProvider::parseRemoteModels(f.body);
      // Reached when nothing was thrown; it records the failure and lets the remaining bodies run.
      ADD_FAILURE() << "parsed";
    } catch (const VendorAPIError& error) {
      EXPECT_EQ(error, VendorAPIError::decodingFailed(f.message));
    }
  }
}

class MiniMaxProviderTest : public ::testing::Test, public kivo::test::minimax::MiniMaxEnvironment {
 protected:
  kivo::test::FakeHttpServer server;
  std::shared_ptr<MiniMaxLocalStore> cache = std::make_shared<MiniMaxLocalStore>();
  std::shared_ptr<MiniMaxOpenAIProvider> provider;

  // The cache gets its folder before the provider is built on it, so the provider starts with a
  // cache that can reach the disk.
  MiniMaxProviderTest() {
    cache->configure(std::optional<fs::path>(root / "plugin"));
    provider = makeProvider();
  }

  // Uses whatever the cache member points to at the time of the call, so a test can swap the cache
  // and build a second provider, as after a restart.
  std::shared_ptr<MiniMaxOpenAIProvider> makeProvider() {
    MiniMaxHosts hosts;
    hosts.apiHost = "http://127.0.0.1:" + std::to_string(server.port());
    return std::make_shared<MiniMaxOpenAIProvider>(singleAttemptService(), cache, hosts);
  }

  // The refresh's error, or none when it succeeded.
  std::optional<VendorAPIError> refresh() {
    try {
      // Errors of other types are not caught here and would fail the test.
      run(provider->refreshModels());
      return std::nullopt;
    } catch (const VendorAPIError& error) {
      return error;
    }
  }
};

TEST_F(MiniMaxProviderTest, WithoutRefreshOrCacheTheBuiltInModelsAreListedThenTheUsersOwn) {
  EXPECT_EQ(idsOf(provider->models()), (std::vector<std::string>{"MiniMax-M3.1-Flash", "MiniMax-M3"}));
  EXPECT_TRUE(provider->supportsModelRefresh());
  EXPECT_EQ(provider->lastModelRefreshDate(), std::nullopt);
  const auto configuration = *provider->openAICompatibleConfiguration();
  EXPECT_EQ(configuration.baseURL, server.url("/v1/chat/completions"));
  EXPECT_TRUE(configuration.includeUsageInStreamOptions);
  EXPECT_EQ(configuration.additionalReasoningEfforts, (std::vector<std::string>{"xhigh", "max"}));
  const auto info = provider->providerInfo();
  EXPECT_EQ(info.id, "minimax-tokenplan");
  EXPECT_EQ(info.defaultModel, "MiniMax-M3.1-Flash");
  EXPECT_EQ(info.recommendedUtilityModel, "MiniMax-M3.1-Flash");
  EXPECT_EQ(info.apiKeyStorageKey, "Halverd_ApiKey_MiniMax");

  // The saved model shares its id with a built-in one and takes that row's place, so the list
  // still has two entries and the last shows the user's name.
  provider->saveUserModel(
      LLMModelInfo("MiniMax-M3", "Mine", 8192, std::nullopt, std::nullopt, true, false, true, false, std::nullopt));
  const auto models = provider->models();
  EXPECT_EQ(idsOf(models), (std::vector<std::string>{"MiniMax-M3.1-Flash", "MiniMax-M3"}));
  EXPECT_EQ(models.back().displayName, "Mine");
}

TEST_F(MiniMaxProviderTest, ARefreshSendsTheTrimmedKeyAndMergesTheServicesListWithTheBuiltInOne) {
  // The spaces and the line break must be gone from the Authorization header checked below.
  storeKey("  secret-key\n");
  server.enqueue(Reply::status(200).body(R"({"data":[{"id":"MiniMax-M3.1-Flash"},{"id":"MiniMax-M2.5"}]})"));

  EXPECT_EQ(refresh(), std::nullopt);

  ASSERT_EQ(server.requestCount(), 1u);
  const auto sent = server.requests()[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/v1/models");
  EXPECT_EQ(sent.header("Authorization"), "Bearer secret-key");
  const auto models = provider->models();
  // Built-in models come first in their own order, then those known to the service alone.
  // MiniMax-M3 is missing from the reply, so it stays listed but is marked retired.
  EXPECT_EQ(idsOf(models), (std::vector<std::string>{"MiniMax-M3.1-Flash", "MiniMax-M3", "MiniMax-M2.5"}));
  EXPECT_FALSE(models[0].isRetired);
  EXPECT_TRUE(models[1].isRetired);
  EXPECT_EQ(models[2].contextWindowSize, 204800);
  EXPECT_FALSE(models[2].supportsVision);
  EXPECT_EQ(models[2].reasoning, omitted);
  const auto synced = provider->lastModelRefreshDate();
  ASSERT_TRUE(synced);
  EXPECT_TRUE(fs::exists(root / "plugin" / "models.json"));

  // A later provider object (a restart) shows the cached list but no refresh date.
  auto restarted = std::make_shared<MiniMaxLocalStore>();
  restarted->configure(std::optional<fs::path>(root / "plugin"));
  // Swapping the member affects the next makeProvider call; the provider member keeps the first
  // cache and its refresh date.
  cache = restarted;
  auto next = makeProvider();
  EXPECT_EQ(idsOf(next->models()), idsOf(models));
  EXPECT_EQ(next->lastModelRefreshDate(), std::nullopt);

  // A failed refresh keeps what the good one brought.
  server.enqueue(Reply::status(500).body("<html>down</html>"));
  // This runs on the first provider again, not on next, which is why the date must still equal
  // synced.
  const auto error = refresh();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), VendorAPIError::Kind::httpStatus);
  EXPECT_EQ(error->statusCode(), 500);
  EXPECT_EQ(provider->lastModelRefreshDate(), synced);
  // The fetched list holds the service's rows alone, so the retired built-in model is not in it.
  EXPECT_EQ(idsOf(provider->fetchedRemoteModels()), (std::vector<std::string>{"MiniMax-M3.1-Flash", "MiniMax-M2.5"}));
}

TEST_F(MiniMaxProviderTest, ARefreshFailsWithoutAKeyOrUsableListAndChangesNothing) {
  EXPECT_EQ(refresh(), VendorAPIError::missingAPIKey("MiniMax"));
  // The missing key is noticed before a request goes out.
  EXPECT_EQ(server.requestCount(), 0u);

  saveKey("secret-key");
  const struct {
    const char* body;
    VendorAPIError error;
  } cases[] = {
      {"{not json", VendorAPIError::decodingFailed("JSON 解析失败")},
      {R"({"data":[]})", VendorAPIError::decodingFailed("缺少 data 字段或为空")},
      {R"({"data":[{"name":"MiniMax-M3"}]})", VendorAPIError::decodingFailed("远程模型列表为空")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server.enqueue(Reply::status(200).body(c.body));
    EXPECT_EQ(refresh(), c.error);
  }
  EXPECT_EQ(provider->lastModelRefreshDate(), std::nullopt);
  EXPECT_FALSE(fs::exists(root / "plugin" / "models.json"));
  EXPECT_EQ(idsOf(provider->models()), (std::vector<std::string>{"MiniMax-M3.1-Flash", "MiniMax-M3"}));
}

TEST(MiniMaxMerge, RemoteOnlyRowsGetWhatTheirIdsTellAndKeepWhatTheyHave) {
  // Each value differs from what version 3.5 would give, which shows below which ones survive the
  // merge.
  LLMModelInfo given("MiniMax-M3.5", "Given", 5000, 1, 2, false, false, false, true, omitted);
  const auto merged = MiniMaxOpenAIProvider::mergeModels(
      MiniMaxOpenAIProvider::builtInModels(),
      {given, LLMModelInfo("MiniMax-M3-Pro", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, false, true,
                           false, std::nullopt)});
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_TRUE(merged[0].isRetired && merged[1].isRetired);
  const auto& kept = merged[2];
  EXPECT_EQ(kept.displayName, "Given");
  // The given window of 5000 stays although the id stands for 1000000, and the given reasoning
  // stays in the same way.
  EXPECT_EQ(kept.contextWindowSize, 5000);
  EXPECT_EQ(kept.reasoning, omitted);
  // Vision was given as false but the id's version turns it on. The retired mark is cleared, since
  // the service lists the model.
  EXPECT_TRUE(kept.supportsVision);
  EXPECT_FALSE(kept.isRetired || kept.supportsStreaming || kept.supportsTools);
  // Memory and download sizes, given as 1 and 2, are dropped for a remote model.
  EXPECT_EQ(kept.minimumMemoryBytes, std::nullopt);
  EXPECT_EQ(kept.downloadSizeBytes, std::nullopt);
  const auto* pro = find(merged, "MiniMax-M3-Pro");
  ASSERT_TRUE(pro);
  EXPECT_EQ(pro->contextWindowSize, 1000000);
  EXPECT_EQ(pro->reasoning, thinkingOff);
  EXPECT_TRUE(pro->supportsVision);
  // An empty remote list retires nothing; the built-in models come back unchanged.
  EXPECT_EQ(MiniMaxOpenAIProvider::mergeModels(MiniMaxOpenAIProvider::builtInModels(), {}),
            MiniMaxOpenAIProvider::builtInModels());
}

}  // namespace
