/*
 * Checks user-defined cloud providers from a single configuration up to a sent request: validation
 * and normalisation, the endpoints and connection limits a provider derives from its
 * configuration, and the store that keeps the list in a JSON file. The first groups of tests build
 * configurations and providers directly, while the store tests share a fixture with a temporary
 * directory, a fake keychain, a manager and a service. A save there touches the file, the provider
 * registered in the manager and, when the address moves, the stored API key, so the assertions
 * look at all of these. Constructing a store is enough to load and read a file, but it must be
 * attached to a manager and service before it can save.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "KitKeychainTests/FakeKeychainBackend.hpp"
#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMManagerTests/UserDefinedProviderTestSupport.hpp"
#include "PluginLLMManager/CustomLLMManager.hpp"
#include "PluginLLMManager/UserDefinedCloudProvider.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderStore.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "Support/LogCapture.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kit_llm::LLMProviderAPIFormat;
using kivo::kit_llm::LLMRequest;
using kivo::kit_llm::VendorAPIKeyTools;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::json::Json;
using kivo::test::Reply;
using namespace kivo::plugin_llm_manager;
using namespace kivo::provider_llm_manager;
using Kind = UserDefinedCloudProviderError::Kind;

using user_provider_test::BuiltInProvider;

// The display name is built from the id, so "a" becomes "a model", the text the file test expects
// to find. The context window starts unset, and the two flags mean no vision and tools supported.
UserDefinedCloudModel model(std::string id) { return {id, id + " model", std::nullopt, false, true}; }

// Ids are new in every test: the API-key cache lives as long as the process.
std::string freshID() {
  // The counter gives "user-0", "user-1" and so on. The start of the id matters as well: in the
  // address test the same URL is restricted under a "custom-" id and unrestricted under a "user-"
  // one.
  static std::atomic<int> counter{0};
  return "user-" + std::to_string(counter++);
}

// Builds an entry that passes validation as it stands, so a test changes just the field it is
// about. Every call takes a new id, so two calls give two separate entries; to overwrite a saved
// entry, a test must save the same object, or a copy of it, again.
UserDefinedCloudProviderConfiguration configuration(std::string baseURL = "https://api.example.com/v1",
                                                    LLMProviderAPIFormat format = LLMProviderAPIFormat::openAI) {
  return UserDefinedCloudProviderConfiguration::make(freshID(), "Example", "mine", std::move(baseURL), format, "a",
                                                     {model("a"), model("b")}, std::nullopt);
}

// Declaration order matters here, because members are built from top to bottom and destroyed in
// reverse. The file and defaults paths need the directory, and the key environment uses the
// keychain and defaults, so it comes after both and goes before them. The main actor is first in
// and last out.
class UserDefinedCloudProviderStoreTest : public ::testing::Test {
 protected:
  ScopedMainActor mainActor;
  fs::path directory = kivo::test::makeTempDirectory("provider-settings");
  fs::path file = directory / "user-cloud-providers.json";
  std::shared_ptr<kivo::platform::defaults::UserDefaults> defaults =
      std::make_shared<kivo::platform::defaults::UserDefaults>("user-providers-test", directory / "defaults.plist");
  std::shared_ptr<kivo::test::FakeKeychainBackend> keychain = std::make_shared<kivo::test::FakeKeychainBackend>();
  // Points the key tools at the fake keychain and the test's own defaults, so that no test reads
  // or writes the user's real keys. The keychain callback captures the fixture, which therefore
  // must not be moved or outlived by this object.
  VendorAPIKeyTools::ScopedEnvironment keys{{
      [this](bool) -> std::shared_ptr<kivo::kit_keychain::KeychainBackend> { return keychain; },
      defaults,
      [](std::uint64_t) {},
      [] { return kivo::platform::foundation::Date::now(); },
  }};
  std::shared_ptr<CustomLLMManager> manager;
  std::shared_ptr<kivo::kit_llm::VendorAPIService> service = std::make_shared<kivo::kit_llm::VendorAPIService>();

  UserDefinedCloudProviderStoreTest() {
    // The manager is created in the constructor body, not at its declaration, because the defaults
    // store has to be set first. Built any earlier, it would start while the test's store was not
    // yet in place.
    LLMManagerUserDefaults::setStore(defaults);
    manager = std::make_shared<CustomLLMManager>();
  }
  // The store setting is static and outlives the fixture. Without this reset it would still refer
  // to defaults in this test's directory when the next test begins.
  ~UserDefinedCloudProviderStoreTest() override { LLMManagerUserDefaults::setStore(nullptr); }

  // Construction loads the file and attaching registers what was loaded, so a test that writes a
  // file must do so before calling this. Passing no path gives a store that works in memory. All
  // stores made here share one manager, so what one of them registers is visible through the
  // others' manager too.
  std::unique_ptr<UserDefinedCloudProviderStore> attached(std::optional<fs::path> at) {
    auto store = std::make_unique<UserDefinedCloudProviderStore>(std::move(at));
    store->attach(manager, service);
    return store;
  }

  // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
  // text is on disk before a store opens it, and binary mode keeps the bytes exact for later
  // comparison.
  void writeFile(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  std::string readFile() const { return kivo::platform::paths::readFile(file); }

  // Asks the key tools and not the keychain itself. The two can disagree for a while: after a
  // deletion this is already false although the keychain still holds the value, so tests check the
  // keychain separately.
  bool hasKey(const std::string& storageKey) { return !VendorAPIKeyTools::apiKey(storageKey).empty(); }
  // Waits until the key work queued so far is done.
  static void finishUserKeyWork() {
    // Relies on the queue running its work in the order it was posted: once this last task has
    // run, everything before it has too. If the queue is being held up, this blocks, so the holder
    // must be released first.
    std::promise<void> done;
    VendorAPIKeyTools::userKeyQueue()->post([&done] { done.set_value(); });
    done.get_future().wait();
  }
};

// Passes only if the attempt throws the store's own error type with the expected kind. An
// exception of another type is not caught here and fails the test through the framework, while a
// wrong kind or a missing exception is recorded and lets the remaining table rows run.
template <class F>
void expectRefusal(F&& attempt, Kind kind, const char* name) {
  try {
    attempt();
    ADD_FAILURE() << name << ": accepted";
  } catch (const UserDefinedCloudProviderError& error) {
    EXPECT_EQ(error.kind(), kind) << name;
  }
}

TEST(UserDefinedCloudProviderConfigurationTest, ValidationRefusesInOrderAndNormalises) {
  using Change = void (*)(UserDefinedCloudProviderConfiguration&);
  // Each row spoils an otherwise valid configuration. The row with both an empty name and an ftp
  // URL expects the name error, which pins the order of the checks. Two kinds cover more than
  // their names say: an empty id is reported as a missing display name, and a blank model id as a
  // duplicate.
  const struct {
    const char* name;
    Change change;
    Kind kind;
  } refusals[] = {
      {"blank name", [](auto& c) { c.displayName = "  \n"; }, Kind::missingDisplayName},
      {"empty id", [](auto& c) { c.id = ""; }, Kind::missingDisplayName},
      {"name before URL",
       [](auto& c) {
         c.displayName = "";
         c.baseURL = "ftp://x";
       },
       Kind::missingDisplayName},
      {"ftp", [](auto& c) { c.baseURL = "ftp://files.example.com"; }, Kind::invalidBaseURL},
      {"no host", [](auto& c) { c.baseURL = "https:///v1"; }, Kind::invalidBaseURL},
      {"not a URL", [](auto& c) { c.baseURL = "api.example.com"; }, Kind::invalidBaseURL},
      {"no models", [](auto& c) { c.models.clear(); }, Kind::missingModel},
      {"same id twice",
       [](auto& c) {
         c.models = {model("a"), model("a")};
       },
       Kind::duplicateModel},
      {"blank id",
       [](auto& c) {
         c.models = {model("a"), model("  ")};
       },
       Kind::duplicateModel},
  };
  for (const auto& refusal : refusals) {
    auto candidate = configuration();
    refusal.change(candidate);
    expectRefusal([&] { (void)candidate.validated(); }, refusal.kind, refusal.name);
  }

  // One input exercises all the clean-up. Outer blanks go from the name, URL and default model,
  // but the URL keeps its capitals and its final slash, which is dealt with only when an endpoint
  // is built. A context window of 0 becomes unset, while 128000 stays.
  auto given = configuration(" HTTPS://API.example.com/v1/ \n", LLMProviderAPIFormat::responses);
  given.displayName = "  Mine ";
  given.models = {model("a"), model("a "), model("b")};
  given.models[0].contextWindowSize = 0;
  given.models[2].contextWindowSize = 128000;
  given.defaultModel = " b ";
  const auto normalised = given.validated();
  EXPECT_EQ(normalised.displayName, "Mine");
  EXPECT_EQ(normalised.baseURL, "HTTPS://API.example.com/v1/");
  EXPECT_EQ(normalised.defaultModel, "b");
  // Model ids are tested for being blank but are otherwise compared as written: "a" and "a " may
  // stand side by side, whereas an id of two spaces is refused in the table above.
  ASSERT_EQ(normalised.models.size(), 3u) << "ids differing by a trailing blank are two models";
  EXPECT_EQ(normalised.models[0].contextWindowSize, std::nullopt);
  EXPECT_EQ(normalised.models[2].contextWindowSize, 128000);
  for (const auto& m : normalised.models) EXPECT_FALSE(m.supportsTools) << "the responses format takes no tools";

  // A default that is empty or names no listed model is not an error; it falls back to "a", the
  // first model in the list.
  given.defaultModel = "";
  EXPECT_EQ(given.validated().defaultModel, "a");
  given.defaultModel = "zzz";
  EXPECT_EQ(given.validated().defaultModel, "a");
  // The message says that a model id must be neither empty nor repeated, which is why one kind can
  // serve both cases.
  EXPECT_STREQ(UserDefinedCloudProviderError(Kind::duplicateModel).what(), "模型 ID 不能为空且不能重复。");
}

TEST(UserDefinedCloudProviderTest, DescribesItselfAndNamesTheEndpointOfItsFormat) {
  auto service = std::make_shared<kivo::kit_llm::VendorAPIService>();
  auto chat = configuration("https://api.example.com/v1/");
  chat.websiteURLString = "https://example.com";
  // This configuration goes to the provider without passing through validation, so the unset
  // window expected below shows that the provider's own description also treats 0 as unset.
  chat.models[0].contextWindowSize = 0;
  const UserDefinedCloudProvider withSlash(chat, service);
  chat.baseURL = "https://api.example.com/v1";
  const UserDefinedCloudProvider withoutSlash(chat, service);
  // Both spellings of the base URL must lead to the same endpoint, with neither a doubled nor a
  // missing slash before the appended path.
  EXPECT_EQ(withSlash.openAICompatibleConfiguration()->baseURL, "https://api.example.com/v1/chat/completions");
  EXPECT_EQ(withoutSlash.openAICompatibleConfiguration(), withSlash.openAICompatibleConfiguration());
  EXPECT_TRUE(withSlash.openAICompatibleConfiguration()->includeUsageInStreamOptions);
  EXPECT_FALSE(withSlash.anthropicCompatibleConfiguration());

  const auto info = withSlash.providerInfo();
  EXPECT_EQ(info.id, chat.id);
  EXPECT_EQ(info.providerType, kivo::kit_llm::LLMProviderType::relay);
  EXPECT_FALSE(info.isLocal);
  // The key is stored under a fixed prefix plus the configuration's id, so renaming a provider
  // does not affect it. Changing the prefix would put keys that users have already stored out of
  // reach.
  EXPECT_EQ(info.apiKeyStorageKey, "com.vorlane.kivo.user-defined-llm." + chat.id);
  EXPECT_EQ(info.websiteURL, "https://example.com");
  EXPECT_EQ(info.recommendedUtilityModel, std::nullopt);
  EXPECT_EQ(info.models[0].contextWindowSize, std::nullopt);
  EXPECT_TRUE(info.models[0].supportsStreaming);

  // The format decides which description a provider offers: chat completions and messages each
  // fill in their own and leave the other empty, and the responses format fills in neither and
  // uses its endpoint instead. Here "h//" loses one slash and gains "/messages", leaving two in
  // the result.
  const UserDefinedCloudProvider messages(configuration("https://h//", LLMProviderAPIFormat::anthropic), service);
  const auto anthropic = messages.anthropicCompatibleConfiguration();
  ASSERT_TRUE(anthropic);
  EXPECT_EQ(anthropic->baseURL, "https://h//messages") << "only one trailing slash is dropped";
  EXPECT_EQ(anthropic->apiVersion, "2023-06-01");
  EXPECT_EQ(anthropic->defaultMaxTokens, 8192);
  EXPECT_FALSE(anthropic->enablesPromptCaching);
  EXPECT_FALSE(messages.openAICompatibleConfiguration());

  const UserDefinedCloudProvider responses(configuration("https://h/v1", LLMProviderAPIFormat::responses), service);
  EXPECT_EQ(responses.responsesEndpoint(), "https://h/v1/responses");
  EXPECT_FALSE(responses.openAICompatibleConfiguration());
  // A provider of another format still answers this call, but with the base class's default and
  // not with an address made from its own base URL.
  EXPECT_EQ(messages.responsesEndpoint(), kivo::kit_llm::VendorLLMProvider::defaultResponsesEndpoint);

  // An unrecognised format is treated as openAI both in the description and in the endpoint, so
  // such an entry stays usable.
  auto unknown = configuration("https://h/v1");
  unknown.apiFormatRawValue = "gemini";
  const UserDefinedCloudProvider fallback(unknown, service);
  EXPECT_EQ(fallback.providerInfo().apiFormat, LLMProviderAPIFormat::openAI);
  EXPECT_EQ(fallback.openAICompatibleConfiguration()->baseURL, "https://h/v1/chat/completions");
}

TEST(UserDefinedCloudProviderTest, AProposedProviderOnANamedOrPublicHostConnectsOnlyToPublicAddresses) {
  const struct {
    const char* id;
    const char* baseURL;
    bool publicOnly;
  } cases[] = {
      {"custom-acme", "https://api.acme.example/v1", true},
      {"custom-acme", "https://8.8.8.8/v1", true},
      {"custom-acme", "https://[2001:4860::8888]/v1", true},
      {"custom-acme", "http://localhost:8080/v1", false},  // the user's own machine, named as such
      {"custom-acme", "http://127.0.0.1:8080/v1", false},
      {"custom-acme", "https://10.0.0.5/v1", false},       // a private address the user saved as written
      {"custom-acme", "https://0x7f.1/v1", false},
      {"user-1234", "https://api.acme.example/v1", false},  // made in the settings editor
      {"custom-acme", "not a url", false},
  };
  // The retry settings are given explicitly so that the checks at the end of the loop can tell
  // whether a provider that does not use this service directly still carries them over.
  const auto service = std::make_shared<kivo::kit_llm::VendorAPIService>(std::nullopt, nullptr, 2, 0.5);
  for (const auto& c : cases) {
    auto entry = configuration(c.baseURL);
    entry.id = c.id;
    EXPECT_EQ(UserDefinedCloudProvider::connectsOnlyToPublicAddresses(entry), c.publicOnly) << c.baseURL;
    const UserDefinedCloudProvider provider(entry, service);
    const auto& used = provider.apiService();
    EXPECT_EQ(used->session().configuration().connectsToPublicAddressesOnly, c.publicOnly) << c.baseURL;
    // This compares pointers. An unrestricted provider uses the very service it was given, while a
    // restricted one gets a separate instance, so the limit does not spread to other providers
    // sharing the service.
    EXPECT_EQ(used == service, !c.publicOnly) << c.baseURL;
    EXPECT_EQ(used->maxAttempts(), 2);
    EXPECT_EQ(used->baseRetryDelay(), 0.5);
  }
}

TEST_F(UserDefinedCloudProviderStoreTest, TheFileHoldsTheListSortedIndentedAndReadsBack) {
  auto store = attached(file);
  auto first = configuration("https://api.example.com/v1/");
  // Saving normalises the entry, so -5 is dropped and the first model has no window key in the
  // expected JSON, while 64000 is written for the second.
  first.models[0].contextWindowSize = -5;
  first.models[1].contextWindowSize = 64000;
  first.websiteURLString = "https://example.com/docs";
  auto second = configuration("http://127.0.0.1:8080", LLMProviderAPIFormat::anthropic);
  store->save(first);
  store->save(second);

  const std::string text = readFile();
  const Json written = kivo::platform::json::parse(text);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0],
            (Json{{"apiFormatRawValue", "openAI"},
                  {"baseURL", "https://api.example.com/v1/"},
                  {"defaultModel", "a"},
                  {"description", "mine"},
                  {"displayName", "Example"},
                  {"id", first.id},
                  {"models",
                   {{{"displayName", "a model"}, {"id", "a"}, {"supportsTools", true}, {"supportsVision", false}},
                    {{"contextWindowSize", 64000},
                     {"displayName", "b model"},
                     {"id", "b"},
                     {"supportsTools", true},
                     {"supportsVision", false}}}},
                  {"websiteURLString", "https://example.com/docs"}}));
  EXPECT_FALSE(written[1].contains("websiteURLString"));
  // Comparing parsed JSON says nothing about layout, so the raw text is searched for the escaped
  // slashes, the key order and the indentation. Unset values are left out altogether, which is why
  // the word null must not occur.
  EXPECT_NE(text.find(R"("baseURL": "https:\/\/api.example.com\/v1\/")"), std::string::npos) << text;
  EXPECT_LT(text.find("\"apiFormatRawValue\""), text.find("\"baseURL\""));
  EXPECT_EQ(text.find("null"), std::string::npos);
  EXPECT_NE(text.find("\n  {"), std::string::npos) << "indented";

  const UserDefinedCloudProviderStore reloaded(file);
  // Equality with the saving store shows that it also keeps the normalised entry in memory, not
  // the one passed in; otherwise the -5 would differ from the unset value read back.
  EXPECT_EQ(reloaded.configurations(), store->configurations());
  EXPECT_EQ(reloaded.configurations()[0].models[0].contextWindowSize, std::nullopt);

  // A file kept elsewhere through a link stays there, with its permissions.
  const fs::path target = directory / "kept" / "providers.json";
  fs::create_directories(target.parent_path());
  fs::rename(file, target);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(target, file);
  auto linked = attached(file);
  // Deleting rewrites the file. Renaming a new file over the linked path would replace the link
  // itself and leave the target with both entries, so the target is read directly afterwards and
  // must hold one.
  linked->deleteConfiguration(first.id);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(UserDefinedCloudProviderStore(target).configurations().size(), 1u);
}

TEST_F(UserDefinedCloudProviderStoreTest, LoadingIsAllOrNothingForTheFileAndPerEntryForValidation) {
  const auto good = configuration();
  auto empty = configuration();
  empty.models.clear();
  auto unknown = configuration();
  unknown.apiFormatRawValue = "gemini";
  // Encoding does not validate, which lets the entry without models reach the file. Of the three
  // written, that one is dropped on loading and two remain, in order. The unknown format is no
  // reason to drop an entry, and its raw text is kept so that it is not lost.
  writeFile(UserDefinedCloudProviderConfiguration::encodeList({good, empty, unknown}));
  {
    const UserDefinedCloudProviderStore store(file);
    ASSERT_EQ(store.configurations().size(), 2u);
    EXPECT_EQ(store.configurations()[0], good);
    EXPECT_EQ(store.configurations()[1].apiFormatRawValue, "gemini");
    EXPECT_EQ(store.configurations()[1].apiFormat(), LLMProviderAPIFormat::openAI);
  }

  // The damage is in the second entry, so a result of 0 and not 1 shows that a decoding error
  // discards the whole list, including the sound first entry.
  Json missingKey = kivo::platform::json::parse(UserDefinedCloudProviderConfiguration::encodeList({good, unknown}));
  missingKey[1].erase("description");
  Json wrongType = kivo::platform::json::parse(UserDefinedCloudProviderConfiguration::encodeList({good}));
  wrongType[0]["models"][0]["supportsTools"] = "yes";
  Json extras = kivo::platform::json::parse(UserDefinedCloudProviderConfiguration::encodeList({good}));
  // Keys the decoder does not know are ignored, and null for an optional value counts as absent,
  // so this file still loads its one entry.
  extras[0]["color"] = "red";
  extras[0]["websiteURLString"] = nullptr;
  const struct {
    const char* name;
    std::string text;
    std::size_t loaded;
  } files[] = {
      {"a missing key", missingKey.dump(), 0},
      {"a wrong type", wrongType.dump(), 0},
      {"not an array", R"({"id":"x"})", 0},
      {"not JSON", "[{", 0},
      {"unknown keys and null", extras.dump(), 1},
      {"slashes written plainly", R"([{"apiFormatRawValue":"openAI","baseURL":"https://h/v1","defaultModel":"a",
          "description":"","displayName":"D","id":"plain","models":[{"displayName":"A","id":"a",
          "supportsTools":true,"supportsVision":false}]}])",
       1},
  };
  for (const auto& entry : files) {
    writeFile(entry.text);
    EXPECT_EQ(UserDefinedCloudProviderStore(file).configurations().size(), entry.loaded) << entry.name;
    EXPECT_EQ(readFile(), entry.text) << entry.name << ": loading never writes";
  }
  EXPECT_TRUE(UserDefinedCloudProviderStore(directory / "absent.json").configurations().empty());
}

TEST_F(UserDefinedCloudProviderStoreTest, AFileThatLoadedLossilyIsCopiedAsideBeforeItsFirstRewrite) {
  // Returns the contents of the backups, matching by the start of the name because the rest of it
  // varies. It reads each match as a file, so the case below that leaves a directory behind does
  // its own search.
  const auto backups = [this] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.path().filename().string().starts_with("user-cloud-providers.json.bak-")) {
        found.push_back(kivo::platform::paths::readFile(entry.path()));
      }
    }
    return found;
  };
  // Well-formed JSON whose entry lacks required keys: nothing loads from it, so the first save
  // would otherwise wipe out its text.
  const std::string damaged = R"([{"id":"lost","displayName":"Lost"}])";
  writeFile(damaged);
  auto store = attached(file);
  EXPECT_TRUE(backups().empty()) << "nothing is copied before a write";
  store->save(configuration());
  store->save(configuration());
  EXPECT_EQ(backups(), std::vector<std::string>{damaged}) << "one copy, before the first rewrite";
  EXPECT_EQ(UserDefinedCloudProviderStore(file).configurations().size(), 2u);

  // Starts again from an empty directory, so that backups from the previous case are not counted.
  fs::remove_all(directory);
  fs::create_directories(directory);
  auto invalid = configuration();
  invalid.models.clear();
  // Here one entry loads and one is dropped. The dropped one exists only in the file's text, so a
  // deletion, which also rewrites the list, has to make the copy first just as a save does.
  const std::string partly = UserDefinedCloudProviderConfiguration::encodeList({configuration(), invalid});
  writeFile(partly);
  auto second = attached(file);
  second->deleteConfiguration(second->configurations()[0].id);
  EXPECT_EQ(backups(), std::vector<std::string>{partly});

  fs::remove_all(directory);
  // A non-empty directory sits where the file should be. It cannot be read or overwritten as a
  // file, so it has to be renamed out of the way, with its contents, before the save can succeed.
  fs::create_directories(directory / "user-cloud-providers.json" / "inside");
  attached(file)->save(configuration());
  bool movedAside = false;
  for (const auto& entry : fs::directory_iterator(directory)) {
    movedAside |= entry.path().filename().string().starts_with("user-cloud-providers.json.bak-") &&
                  fs::exists(entry.path() / "inside");
  }
  EXPECT_TRUE(movedAside) << "what could not be read is moved aside, not removed";
  EXPECT_EQ(UserDefinedCloudProviderStore(file).configurations().size(), 1u);

  fs::remove_all(directory);
  fs::create_directories(directory);
  writeFile(UserDefinedCloudProviderConfiguration::encodeList({configuration()}));
  attached(file)->save(configuration());
  EXPECT_TRUE(backups().empty()) << "a file that loaded whole is replaced without a copy";
}

TEST_F(UserDefinedCloudProviderStoreTest, SavingRegistersReplacesInPlaceAndRollsBackOnFailure) {
  // Without a manager to register with, the save must fail before it writes, so no file may
  // appear.
  auto unattached = std::make_unique<UserDefinedCloudProviderStore>(file);
  expectRefusal([&] { unattached->save(configuration()); }, Kind::persistenceFailed, "before attach");
  EXPECT_FALSE(fs::exists(file));

  auto store = attached(file);
  auto a = configuration();
  auto b = configuration();
  auto c = configuration();
  for (const auto& next : {a, b, c}) store->save(next);
  std::vector<std::vector<std::string>> published;
  // The observer is called at once with the current list and then after a change, so the first row
  // recorded below is the list before the rename.
  auto observation = store->observeConfigurations([&](const auto& list) {
    std::vector<std::string> ids;
    for (const auto& entry : list) ids.push_back(entry.displayName);
    published.push_back(ids);
  });
  b.displayName = "Renamed";
  // Saving an id that is already stored replaces the entry at its position: the middle name
  // changes, and neither the list nor the manager grows.
  store->save(b);
  EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"Example", "Example", "Example"},
                                                              {"Example", "Renamed", "Example"}}));
  EXPECT_EQ(manager->provider(b.id)->providerInfo().displayName, "Renamed");
  EXPECT_EQ(manager->allProviders().size(), 3u);
  EXPECT_TRUE(store->containsConfiguration(c.id));

  // This id belongs to a provider the store did not register. Saving under it must be refused and
  // must leave the existing provider in place.
  manager->registerProvider(std::make_shared<BuiltInProvider>("acme"));
  auto taken = configuration();
  taken.id = "acme";
  expectRefusal([&] { store->save(taken); }, Kind::persistenceFailed, "a built-in id");
  EXPECT_EQ(manager->provider("acme")->providerInfo().displayName, "Built in");

  const auto before = readFile();
  { std::ofstream(directory / "plain-file") << "x"; }
  // A regular file used as a parent directory makes the path impossible to create whatever the
  // user's permissions are, so the write is sure to fail.
  auto blocked = std::make_unique<UserDefinedCloudProviderStore>(directory / "plain-file" / "x.json");
  blocked->attach(manager, service);
  expectRefusal([&] { blocked->save(configuration()); }, Kind::persistenceFailed, "an unwritable file");
  EXPECT_TRUE(blocked->configurations().empty());
  // The blocked store uses the same manager, so a registration that was not undone would show up
  // here. The four are the three saved entries and the built-in one.
  EXPECT_EQ(manager->allProviders().size(), 4u);
  EXPECT_EQ(readFile(), before);

  auto inMemory = attached(std::nullopt);
  auto kept = configuration();
  inMemory->save(kept);
  inMemory->deleteConfiguration(kept.id);
  // Deleting an id that is not in the list has no effect and does not throw.
  inMemory->deleteConfiguration("nobody");
  EXPECT_TRUE(inMemory->configurations().empty());
}

TEST_F(UserDefinedCloudProviderStoreTest, KeysFollowTheirHostAndGoWithTheirConfiguration) {
  auto store = attached(file);
  auto entry = configuration("https://api.example.com/v1");
  store->save(entry);
  const auto storageKey = entry.apiKeyStorageKey();
  VendorAPIKeyTools::saveAPIKey("sk-user-1", storageKey);

  entry.displayName = "Same host";
  // Only scheme, host and port count for keeping the key. Capitals in the host, the https default
  // port written out and a new path change none of them.
  entry.baseURL = "https://API.example.com:443/v2/";
  store->save(entry);
  EXPECT_TRUE(hasKey(storageKey)) << "same scheme, host and port";

  // Each row is compared with the address saved by the row before. The first changes the host and
  // the second only the port, from the implied 443 to 8443. The last has to change the host along
  // with the scheme, because plain http is accepted only for this machine.
  const struct {
    const char* name;
    std::string baseURL;
  } moves[] = {{"another host", "https://evil.example.net/v1"},
               {"another port", "https://evil.example.net:8443/v1"},
               {"another scheme", "http://localhost:8443/v1"}};
  for (const auto& move : moves) {
    // The previous move removed the key, so it is stored again; otherwise the later rows would
    // pass without testing anything.
    VendorAPIKeyTools::saveAPIKey("sk-user-1", storageKey);
    entry.baseURL = move.baseURL;
    store->save(entry);
    EXPECT_FALSE(hasKey(storageKey)) << move.name;
    finishUserKeyWork();
    EXPECT_FALSE(keychain->value(VendorAPIKeyTools::serviceName(), storageKey)) << move.name;
  }

  // The keychain is cleared off the calling thread: while its queue is held up the key already
  // reads as missing, and it goes from the keychain once the queue moves on.
  VendorAPIKeyTools::saveAPIKey("sk-user-1", storageKey);
  std::promise<void> release;
  VendorAPIKeyTools::userKeyQueue()->post([held = release.get_future().share()] { held.wait(); });
  // The moves above have already caused deletions, so the record is emptied to let the count below
  // start from zero.
  keychain->clearCalls();
  store->deleteConfiguration(entry.id);
  EXPECT_FALSE(hasKey(storageKey));
  EXPECT_EQ(keychain->callCount("delete"), 0u);
  // The queue has to be let go before waiting on it, or the next line would never return.
  release.set_value();
  finishUserKeyWork();
  EXPECT_FALSE(keychain->value(VendorAPIKeyTools::serviceName(), storageKey));
  // Asked again after the queue has run, to show that the finished keychain work does not bring
  // the key back.
  EXPECT_FALSE(hasKey(storageKey));
  EXPECT_FALSE(manager->provider(entry.id));
  EXPECT_FALSE(store->containsConfiguration(entry.id));
}

TEST_F(UserDefinedCloudProviderStoreTest, PlainHttpGoesOnlyToThisMachineUnlessAlreadyStored) {
  auto store = attached(file);
  for (const char* local : {"http://localhost:11434/v1", "http://127.0.0.1:8080", "http://[::1]:9000/v1"}) {
    EXPECT_NO_THROW(store->save(configuration(local))) << local;
  }
  // A private network address is refused like a public one, and a name that merely begins with
  // "localhost" is another host, so the whole host has to match.
  for (const char* remote : {"http://api.example.com/v1", "http://10.0.0.2/v1", "http://localhost.example.com"}) {
    expectRefusal([&] { store->save(configuration(remote)); }, Kind::invalidBaseURL, remote);
  }

  const auto stored = configuration("http://gpu-box.lan:8000/v1");
  // Writing the file directly bypasses the check made on saving, which is how an already stored
  // plain http address is set up.
  writeFile(UserDefinedCloudProviderConfiguration::encodeList({stored}));
  // Capturing has to begin before the store is created, since the single line naming the entry is
  // logged while it loads or attaches.
  const kivo::test::LogCapture log(kivo::test::LogCapture::category("UserDefinedCloudProviderStore"));
  auto reloaded = attached(file);
  ASSERT_EQ(reloaded->configurations().size(), 1u);
  const auto lines = log.texts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(stored.id), std::string::npos);
  EXPECT_TRUE(manager->provider(stored.id));

  auto renamed = stored;
  renamed.displayName = "GPU box";
  EXPECT_NO_THROW(reloaded->save(renamed)) << "a stored address may stay";
}

TEST_F(UserDefinedCloudProviderStoreTest, AttachingRegistersEveryConfigurationButForeignIds) {
  auto mine = configuration();
  auto clash = configuration();
  clash.id = "builtin-" + freshID();
  writeFile(UserDefinedCloudProviderConfiguration::encodeList({mine, clash}));
  // The built-in provider has to be registered before the store attaches, so that the store finds
  // the id taken.
  manager->registerProvider(std::make_shared<BuiltInProvider>(clash.id));
  auto store = attached(file);
  EXPECT_TRUE(std::dynamic_pointer_cast<UserDefinedCloudProvider>(manager->provider(mine.id)));
  EXPECT_FALSE(std::dynamic_pointer_cast<UserDefinedCloudProvider>(manager->provider(clash.id)));
  // The clashing entry is skipped in the manager but stays in the store's list, so it is not lost
  // from the file at the next save.
  EXPECT_EQ(store->configurations().size(), 2u);
}

TEST_F(UserDefinedCloudProviderStoreTest, ASavedProviderTalksToItsEndpointWithItsKey) {
  kivo::test::FakeHttpServer server;
  server.enqueue(Reply::status(200).body(R"({"choices":[{"message":{"content":"hello"}}]})"));
  auto store = attached(std::nullopt);
  const auto entry = configuration(server.url("/v1/"));
  store->save(entry);
  // The key is stored after the provider was registered, so the header checked below shows that it
  // is looked up when a request is sent.
  VendorAPIKeyTools::saveAPIKey("sk-user-endpoint", entry.apiKeyStorageKey());

  LLMRequest request;
  request.providerID = entry.id;
  auto handle = kivo::platform::async::spawn(manager->send(request));
  // The spawned send makes progress on the manual main actor only while the test runs it, so its
  // result may be read only after this call and the check that it has finished.
  mainActor.runUntilIdle();
  ASSERT_TRUE(handle.isFinished());
  EXPECT_EQ(handle.result().content, "hello");
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1/chat/completions");
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-user-endpoint");
}

}  // namespace
