/*
 * Checks how the cached model list moves between memory and models.json. A save updates the
 * store's memory and writes the file through a temporary neighbour; a load in a fresh store parses
 * the file and fills what it leaves out from the model id. Most checks therefore pair the store
 * that saved with a second one on the same folder, which tells memory from disk. Bad files,
 * missing storage and failed writes must leave a usable store and one log line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "MiniMaxTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxLocalStore.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxOpenAIProvider.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kit_llm::LLMModelInfo;
using kivo::kit_llm::LLMReasoningCapability;
using kivo::platform::foundation::Date;
using kivo::plugin_llm_provider_minimax::MiniMaxLocalStore;
using kivo::plugin_llm_provider_minimax::MiniMaxOpenAIProvider;

// The tests count log lines containing this text, so it has to stay equal to the store's own
// message.
constexpr const char* decodeLine = "decode model list cache failed; fall back to static catalog";

// The environment base is constructed before the members, so root is already set when the two
// paths below are initialised from it.
class MiniMaxLocalStoreTest : public ::testing::Test, public kivo::test::minimax::MiniMaxEnvironment {
 protected:
  fs::path directory = root / "data" / "com.vorlane.kivo.plugin.llm-provider.minimax";
  fs::path file = directory / "models.json";

  // Returns a new store on the same folder at each call. Since it starts with empty memory,
  // whatever it loads must come from the file.
  std::shared_ptr<MiniMaxLocalStore> configuredStore() {
    auto store = std::make_shared<MiniMaxLocalStore>();
    store->configure(std::make_shared<kivo::provider_storage::DefaultStorageProvider>(root / "data"));
    return store;
  }
  void writeFile(const std::string& text) {
    fs::create_directories(directory);
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // store looks for it.
    std::ofstream(file) << text;
  }
};

TEST_F(MiniMaxLocalStoreTest, ASavedListReadsBackInAnotherStoreWithReasoningDerivedAgain) {
  auto store = configuredStore();
  EXPECT_EQ(store->snapshotFileURL(), file);
  EXPECT_EQ(store->loadModels(), std::nullopt);
  const std::vector<LLMModelInfo> models{
      LLMModelInfo("MiniMax-M3.1-Flash", "Flash", 1000000, std::nullopt, std::nullopt, true, true, true, false,
                   std::nullopt),
      LLMModelInfo("abab6.5s-chat", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, true, true, false,
                   std::nullopt),
  };
  // A quarter second is exact in binary floating point, so the time can be compared for equality
  // after its trip through JSON.
  const auto syncedAt = Date::fromTimeIntervalSinceReferenceDate(789.25);
  store->saveModels(models, syncedAt);

  const auto json = kivo::platform::json::parse(kivo::platform::paths::readFile(file));
  EXPECT_EQ(json.at("syncedAt"), 789.25);
  // A model without a display name is written with its id as the name, and an unknown context
  // window is left out rather than written as null.
  EXPECT_EQ(
      json.at("models").at(1),
      kivo::platform::json::parse(R"({"id":"abab6.5s-chat","displayName":"abab6.5s-chat","supportsVision":true})"));

  const auto loaded = configuredStore()->loadModels();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->syncedAt, syncedAt);
  ASSERT_EQ(loaded->models.size(), 2u);
  EXPECT_EQ(loaded->models[0].displayName, "Flash");
  // The saved model had no reasoning value; the loaded one has it because it is worked out from
  // the id at load time.
  EXPECT_EQ(loaded->models[0].reasoning, MiniMaxOpenAIProvider::reasoningCapability("MiniMax-M3.1-Flash"));
  EXPECT_EQ(loaded->models[1].contextWindowSize, std::nullopt);
  // A stored vision flag wins over the id, from which no vision would be derived for this model.
  EXPECT_TRUE(loaded->models[1].supportsVision);

  // An empty list changes neither memory nor the file.
  store->saveModels({}, Date::fromTimeIntervalSinceReferenceDate(1));
  EXPECT_EQ(store->loadModels()->syncedAt, syncedAt);
  // The line above reads memory; this fresh store proves that the file kept the old time too.
  EXPECT_EQ(configuredStore()->loadModels()->syncedAt, syncedAt);
}

TEST_F(MiniMaxLocalStoreTest, AnIdOnlyEntryGetsWhatItsIdTells) {
  writeFile(R"({"syncedAt":0,"models":[{"id":"MiniMax-M2.5","extra":1}]})");
  const auto loaded = configuredStore()->loadModels();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->syncedAt, Date());
  ASSERT_EQ(loaded->models.size(), 1u);
  const auto& model = loaded->models[0];
  EXPECT_EQ(model.displayName, "MiniMax-M2.5");
  // Neither value is in the file: window and missing vision both follow from version 2.5 in the
  // id. The unknown "extra" field is ignored.
  EXPECT_EQ(model.contextWindowSize, 204800);
  EXPECT_FALSE(model.supportsVision);
  EXPECT_EQ(model.reasoning, LLMReasoningCapability({}, LLMReasoningCapability::OffStrategy::omitParameters()));
}

TEST_F(MiniMaxLocalStoreTest, AnUnreadableFileIsNoCacheAndIsReadAndLoggedAgainAfterItChanged) {
  // One wrong part spoils the whole file: a time that is text, an entry without an id, no models
  // at all, a fractional window, a flag that is text, or no JSON.
  const char* files[] = {
      R"({"syncedAt":"yesterday","models":[]})",
      R"({"syncedAt":0,"models":[{"displayName":"x"}]})",
      R"({"syncedAt":0})",
      R"({"syncedAt":0,"models":[{"id":"a","contextWindowSize":1.5}]})",
      R"({"syncedAt":0,"models":[{"id":"a","supportsVision":"yes"}]})",
      "garbage",
  };
  for (const char* text : files) {
    SCOPED_TRACE(text);
    logLines.clear();
    writeFile(text);
    auto store = configuredStore();
    EXPECT_EQ(store->loadModels(), std::nullopt);
    EXPECT_EQ(store->loadModels(), std::nullopt);  // the unchanged file is not read again
    EXPECT_EQ(linesContaining(decodeLine), 1u);
    // Writing the same bytes again still counts as a change, so the store can't be deciding by
    // content whether to read once more.
    writeFile(text);
    EXPECT_EQ(store->loadModels(), std::nullopt);
    EXPECT_EQ(linesContaining(decodeLine), 2u);
    EXPECT_EQ(kivo::platform::paths::readFile(file), text);  // never moved aside or rewritten
  }
}

TEST_F(MiniMaxLocalStoreTest, ALeftoverTemporaryFileIsNeverReadAndGoesAtTheNextWrite) {
  fs::create_directories(directory);
  std::ofstream(directory / "models.json.tmp") << R"({"syncedAt":0,"models":[{"id":"stale"}]})";
  auto store = configuredStore();
  EXPECT_EQ(store->loadModels(), std::nullopt);
  store->saveModels({LLMModelInfo("MiniMax-M3", std::nullopt, 1000000, std::nullopt, std::nullopt, true, true, true,
                                  false, std::nullopt)},
                    Date::fromTimeIntervalSinceReferenceDate(5));
  EXPECT_FALSE(fs::exists(directory / "models.json.tmp"));
  EXPECT_EQ(configuredStore()->loadModels()->models[0].id, "MiniMax-M3");
  for (const auto& entry : fs::directory_iterator(directory)) EXPECT_EQ(entry.path().filename(), "models.json");
}

TEST_F(MiniMaxLocalStoreTest, WithoutStorageTheListLivesInMemoryOnly) {
  MiniMaxLocalStore store;
  // The typed empty pointer selects the storage form of configure, not the one that takes an
  // optional folder path.
  store.configure(std::shared_ptr<kivo::provider_storage::StorageProviding>());
  EXPECT_EQ(linesContaining("storage is nil; model list cache stays in-memory only"), 1u);
  store.saveModels({LLMModelInfo("MiniMax-M3", std::nullopt, 1000000, std::nullopt, std::nullopt, true, true, true,
                                 false, std::nullopt)},
                   Date::fromTimeIntervalSinceReferenceDate(5));
  EXPECT_EQ(store.loadModels()->models.size(), 1u);
  EXPECT_EQ(store.snapshotFileURL(), std::nullopt);
}

TEST_F(MiniMaxLocalStoreTest, AFailedWriteIsLoggedAndKeepsTheNewListInMemory) {
  // With a non-empty directory at models.json, a finished temporary file can't be moved into
  // place, which makes the save fail at its last step.
  fs::create_directories(file / "occupied");  // the cache's name is taken by a directory
  auto store = configuredStore();
  store->saveModels({LLMModelInfo("new", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, false, true,
                                  false, std::nullopt)},
                    Date::fromTimeIntervalSinceReferenceDate(2));
  EXPECT_EQ(linesContaining("persist model list cache failed: "), 1u);
  EXPECT_EQ(store->loadModels()->models[0].id, "new");
  EXPECT_TRUE(fs::is_directory(file / "occupied"));
  // The failed save must also clean up its temporary file, so the blocking directory is the sole
  // entry left.
  for (const auto& entry : fs::directory_iterator(directory)) EXPECT_EQ(entry.path().filename(), "models.json");
}

}  // namespace
