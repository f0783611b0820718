/*
 * Follows the GoatPlan model list from the server's answer to the list a user sees. The first
 * tests call the parser and the merge directly; the later ones run a whole provider against a
 * loopback server, with a cache on disk behind it. A refresh fetches and parses the answer, stores
 * it with its time, and lays it over the built-in catalogue, with the user's own models at the
 * end. A refresh that fails at any of the tested points must leave the list, its time and the file
 * as they were. The last test sends a chat request and checks its path, key and model.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLMProviderTests/ProviderTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginLLMProviderCommandCode/GoatPlanProvider.hpp"
#include "PluginLLMProviderCommandCode/RemoteModelSource.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"

namespace kivo::kit_llm::testing {
namespace {

using platform::foundation::Date;
using platform::json::Json;
using plugin_llm_provider_command_code::CommandCodeLocalStore;
using plugin_llm_provider_command_code::GoatPlanProvider;
using plugin_llm_provider_command_code::RemoteModelSource;
using test::Reply;

// Builds expected entries with the source's own factory, so the flags of a remote model are not
// repeated here.
LLMModelInfo remote(std::string id, std::optional<std::string> name, std::optional<std::int64_t> context) {
  return RemoteModelSource::remoteModel(std::move(id), std::move(name), context);
}

TEST(GoatPlanModelList, AnswersAsTheyParse) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<LLMModelInfo> models;
  };
  // Fractions are cut off, so 32000.9 becomes 32000. The second spelling is used when the first is
  // not a number: "64000" in quotes gives way to 8000. A zero is a number, though, so it wins over
  // the 9 beside it and then counts as no length.
  const std::vector<Case> cases = {
      {"names and both spellings of the context length",
       R"({"data":[{"id":"a","name":"A","context_length":64000},{"id":"b","contextLength":32000.9},{"id":"c","name":""}]})",
       {remote("a", "A", 64000), remote("b", std::nullopt, 32000), remote("c", "", std::nullopt)}},
      {"a context length in quotes gives way to the other spelling",
       R"({"data":[{"id":"a","context_length":"64000","contextLength":8000}]})",
       {remote("a", std::nullopt, 8000)}},
      {"zero and negative lengths are none",
       R"({"data":[{"id":"a","context_length":0,"contextLength":9},{"id":"b","contextLength":-5}]})",
       {remote("a", std::nullopt, std::nullopt), remote("b", std::nullopt, std::nullopt)}},
      {"unusable ids and empty objects are skipped, ids are kept as sent",
       R"({"data":[{},{"id":""},{"id":7},{"id":" x "}],"object":"list"})",
       {remote(" x ", std::nullopt, std::nullopt)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RemoteModelSource::parseModels(c.body), c.models);
  }

  // A list element that is not an object, such as "b", rejects the whole answer despite the good
  // entry before it. Objects without a usable id are merely skipped, and when none remains the
  // message is a different one.
  const struct {
    const char* body;
    const char* message;
  } failures[] = {
      {R"({"data":[]})", "缺少 data 字段或为空"},
      {R"({})", "缺少 data 字段或为空"},
      {R"([{"id":"a"}])", "缺少 data 字段或为空"},
      {R"({"data":{"id":"a"}})", "缺少 data 字段或为空"},
      {R"({"data":[{"id":"a"},"b"]})", "缺少 data 字段或为空"},
      {R"({"data":[{"id":""},{"name":"x"}]})", "远程模型列表为空"},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.body);
    try {
      RemoteModelSource::parseModels(failure.body);
      // Reached when nothing was thrown; without it a body that parsed would pass unnoticed.
      ADD_FAILURE() << "parsed";
    } catch (const VendorAPIError& error) {
      EXPECT_EQ(error, VendorAPIError::decodingFailed(failure.message));
    }
  }
  try {
    RemoteModelSource::parseModels("<html>");
    ADD_FAILURE() << "parsed";
  } catch (const VendorAPIError& error) {
    // The rest of the message describes the parse error itself, so just the kind and the prefix
    // are checked.
    EXPECT_EQ(error.kind(), VendorAPIError::Kind::decodingFailed);
    EXPECT_TRUE(error.text().starts_with("JSON 解析失败：")) << error.text();
  }
}

TEST(GoatPlanModelList, RemoteEntriesAreLaidOverTheCatalogue) {
  auto provider = std::make_shared<GoatPlanProvider>(std::make_shared<VendorAPIService>());
  const auto builtIn = provider->providerInfo().models;
  ASSERT_EQ(builtIn.size(), 69u);
  // An empty remote list leaves the catalogue as it is instead of emptying it.
  EXPECT_EQ(GoatPlanProvider::mergeModels(builtIn, {}), builtIn);

  // Of six remote entries three match catalogue rows, and new/one comes twice, so 69 rows grow by
  // two to 71. A match updates its row in place and new ids follow in the order they were sent.
  const auto merged = GoatPlanProvider::mergeModels(
      builtIn,
      {remote("new/one", "New One", 1000), remote("deepseek/deepseek-v4-flash", "Flash (remote)", std::nullopt),
       remote("deepseek/deepseek-v4.1-flash", "V4.1", 64000), remote("new/two", std::nullopt, std::nullopt),
       remote("new/one", "Second copy", 5), remote("deepseek/deepseek-v4-pro", "Pro", 64000)});
  ASSERT_EQ(merged.size(), 71u);
  EXPECT_EQ(merged[16].id, "deepseek/deepseek-v4-flash");  // row 17, in its place
  EXPECT_EQ(merged[16].displayName, "Flash (remote)");
  // The remote entry has no context length, so the row keeps its own 1000000, while the Pro row
  // below takes the 64000 it was sent.
  EXPECT_EQ(merged[16].contextWindowSize, 1000000);
  EXPECT_EQ(merged[15].displayName, "Pro");
  EXPECT_EQ(merged[15].contextWindowSize, 64000);
  EXPECT_EQ(merged[19].id, "deepseek/deepseek-v4.1-flash");  // row 20 keeps its vision
  EXPECT_TRUE(merged[19].supportsVision);
  EXPECT_EQ(merged[19].contextWindowSize, 64000);
  EXPECT_EQ(merged[69], remote("new/one", "New One", 1000)) << "listed once, with the first answer's values";
  EXPECT_EQ(merged[70], remote("new/two", std::nullopt, std::nullopt));
  // Rows after the last match must come through the merge unchanged.
  for (std::size_t i = 20; i < 69; ++i) EXPECT_EQ(merged[i], builtIn[i]);
}

// The GoatPlan provider against the loopback server, as its host; retries wait on the manual clock.
class GoatPlanProviderTest : public ProviderTest {
 protected:
  // The order of these members matters: storage needs the root, the cache needs storage, and
  // make() reads cache and the server's port.
  std::filesystem::path root = test::makeTempDirectory("goatplan");
  std::shared_ptr<provider_storage::DefaultStorageProvider> storage =
      std::make_shared<provider_storage::DefaultStorageProvider>(root);
  std::shared_ptr<CommandCodeLocalStore> cache = std::make_shared<CommandCodeLocalStore>(storage);
  std::shared_ptr<GoatPlanProvider> provider = make();

  // Each call gives a provider that starts from what the cache holds at that moment. The 3 passed
  // to the service is the number of attempts a failing request gets.
  std::shared_ptr<GoatPlanProvider> make() {
    return std::make_shared<GoatPlanProvider>(std::make_shared<VendorAPIService>(std::nullopt, nullptr, 3, 1.0), cache,
                                              "http://127.0.0.1:" + std::to_string(server.port()));
  }
};

TEST_F(GoatPlanProviderTest, ARefreshReplacesTheCachedListAndAFailedOneChangesNothing) {
  cache->saveModels({remote("cached/model", "Cached", 1000)}, Date::fromTimeIntervalSinceReferenceDate(1));
  // The fixture's provider was built before this save, so a new one is made to start from the
  // cached list. The 69 catalogue rows plus the cached model give 70.
  provider = make();
  EXPECT_EQ(provider->models().size(), 70u);
  EXPECT_EQ(provider->models().back().id, "cached/model");
  EXPECT_FALSE(provider->lastModelRefreshDate()) << "the cache's time is not a refresh of this process";
  EXPECT_TRUE(provider->supportsModelRefresh());

  server.enqueue(Reply::status(200).body(R"({"data":[{"id":"fresh/model","name":"Fresh","context_length":2000}]})"));
  ASSERT_FALSE(failureOf(finish(provider->refreshModels())));
  const auto sent = server.requests().back();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/provider/v1/models");
  // The refresh fetches the list without a key.
  EXPECT_FALSE(sent.header("Authorization"));
  EXPECT_EQ(provider->models().back().id, "fresh/model");
  // Still 70: the new remote list takes the place of the cached one instead of adding to it.
  EXPECT_EQ(provider->models().size(), 70u);
  EXPECT_EQ(provider->listedModel("fresh/model"), provider->models().back());  // the lookup sees the remote list
  EXPECT_FALSE(provider->listedModel("cached/model"));
  EXPECT_TRUE(provider->listsModel("fresh/model"));
  EXPECT_FALSE(provider->listsModel("cached/model"));
  const auto refreshedAt = provider->lastModelRefreshDate();
  ASSERT_TRUE(refreshedAt);
  // Has no list in memory, so the checks below prove that the refresh reached the disk, and with
  // the same time the provider reports.
  CommandCodeLocalStore restarted(storage);
  ASSERT_TRUE(restarted.loadModels());
  EXPECT_EQ(restarted.loadModels()->models, std::vector<LLMModelInfo>{remote("fresh/model", "Fresh", 2000)});
  EXPECT_EQ(restarted.loadModels()->syncedAt, *refreshedAt);

  const struct {
    const char* name;
    Reply reply;
    VendorAPIError::Kind kind;
  } failures[] = {
      {"an HTTP error after the retries", Reply::status(500).body("<html>oops</html>"),
       VendorAPIError::Kind::httpStatus},
      {"an invalid answer", Reply::status(200).body("{\"data\":"), VendorAPIError::Kind::decodingFailed},
      {"no usable model", Reply::status(200).body(R"({"data":[{"id":""}]})"), VendorAPIError::Kind::decodingFailed},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    // Stays in place for all attempts of this refresh. It refers to the loop variable, which is
    // fine while requests are sent within the same round.
    server.setHandler([&](const auto&) { return failure.reply; });
    expectError<VendorAPIError>(failureOf(finish(provider->refreshModels())),
                                [&](const VendorAPIError& e) { EXPECT_EQ(e.kind(), failure.kind); });
    EXPECT_EQ(provider->models().back().id, "fresh/model");
    EXPECT_EQ(provider->lastModelRefreshDate(), refreshedAt);
    // Another new store, since the fixture's cache could answer from memory and hide a damaged
    // file.
    EXPECT_EQ(CommandCodeLocalStore(storage).loadModels()->models.at(0).id, "fresh/model");
  }
  // One request for the good refresh, three for status 500, and one each for the two bad answers:
  // 1 + 3 + 1 + 1 = 6. An answer that arrives but cannot be decoded is not tried again.
  EXPECT_EQ(server.requestCount(), 6u) << "three attempts for the status, one for each answer";
}

TEST_F(GoatPlanProviderTest, AKeyGivenToTheModelListGoesAsABearerHeader) {
  const auto service = std::make_shared<VendorAPIService>();
  // An empty key is a value of its own, not a missing one, and must not turn into a bare "Bearer "
  // header.
  for (const std::optional<std::string>& key :
       {std::optional<std::string>("list-key"), std::optional<std::string>("")}) {
    server.enqueue(Reply::status(200).body(R"({"data":[{"id":"a"}]})"));
    auto handle = finish(provider->remoteModelSource().fetchModels(key, service));
    ASSERT_FALSE(failureOf(handle));
    EXPECT_EQ(handle.result(), std::vector<LLMModelInfo>{remote("a", std::nullopt, std::nullopt)});
  }
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer list-key");
  EXPECT_FALSE(sent[1].header("Authorization")) << "an empty key sends none";
}

TEST_F(GoatPlanProviderTest, UserModelsComeLastAndRequestsGoToTheChatCompletionsPath) {
  const LLMModelInfo mine("mine", std::nullopt, 8192, std::nullopt, std::nullopt, true, false, true, false,
                          std::nullopt);
  provider->saveUserModel(mine);
  // The catalogue's 69 rows plus the saved model, as the cache is empty here.
  EXPECT_EQ(provider->models().size(), 70u);
  EXPECT_EQ(provider->models().back().id, "mine");

  // The next line puts the key straight into the fake keychain, past the key tools. Deleting
  // through the tools first keeps a key cached earlier in the process from being sent instead of
  // goat-key.
  VendorAPIKeyTools::deleteAPIKey("Halverd_ApiKey_CommandCodeGoatPlan");
  keychain->put(VendorAPIKeyTools::serviceName(), "Halverd_ApiKey_CommandCodeGoatPlan", "goat-key");
  server.enqueue(Reply::status(200).body(
      R"({"id":"c","choices":[{"index":0,"message":{"role":"assistant","content":"hi"},"finish_reason":"stop"}]})"));
  auto handle = finish(provider->send(request()));
  ASSERT_FALSE(failureOf(handle));
  EXPECT_EQ(handle.result().content, "hi");
  const auto sent = server.requests().back();
  EXPECT_EQ(sent.target, "/provider/v1/chat/completions");
  EXPECT_EQ(sent.header("Authorization"), "Bearer goat-key");
  // Saving a user model does not make it the one in use: the request still names a catalogue
  // model.
  EXPECT_EQ(Json::parse(sent.body).at("model"), "deepseek/deepseek-v4-flash");
}

}  // namespace
}  // namespace kivo::kit_llm::testing
