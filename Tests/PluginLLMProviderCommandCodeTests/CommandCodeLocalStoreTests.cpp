/*
 * Pins down how the CommandCode model list cache moves between memory and models.json in the
 * plugin's storage folder. The fixture can write that file behind the store's back and collects
 * the store's log lines, so each test can compare what is loaded, what is on disk and what was
 * reported. A second store built over the same storage stands for a restart: it has no list in
 * memory and must read the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Json/Json.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMProviderCommandCode/CommandCodeLocalStore.hpp"
#include "PluginLLMProviderCommandCode/CommandCodeProviderPlugin.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kit_llm::LLMModelInfo;
using kivo::platform::foundation::Date;
using kivo::platform::log::Record;
using kivo::plugin_llm_provider_command_code::CommandCodeLocalStore;
using kivo::plugin_llm_provider_command_code::CommandCodeProviderPlugin;

// Fixes the flags the cache file does not carry. A loaded model equals one of these when the
// loader fills in the same flags, and a missing name stays distinct from an empty one.
LLMModelInfo cachedModel(std::string id, std::optional<std::string> name, std::optional<std::int64_t> context) {
  return LLMModelInfo(std::move(id), std::move(name), context, std::nullopt, std::nullopt, true, false, true, false,
                      std::nullopt);
}

class CommandCodeLocalStoreTest : public ::testing::Test {
 protected:
  fs::path root = kivo::test::makeTempDirectory("commandcode-store");
  std::shared_ptr<kivo::provider_storage::DefaultStorageProvider> storage =
      std::make_shared<kivo::provider_storage::DefaultStorageProvider>(root);
  fs::path directory = root / CommandCodeProviderPlugin::pluginID;
  fs::path file = directory / "models.json";
  // Declared before the sink, so the sink token is destroyed first and no late log line reaches a
  // dead vector.
  std::vector<Record> records;
  kivo::platform::log::SinkToken sink = kivo::platform::log::addSink([this](const Record& record) {
    if (record.category == "plugin.commandcode.local-store") records.push_back(record);
  });

  // Replaces the whole file. The stream is a temporary, closed at the end of the statement, so the
  // text is on disk before the test loads it.
  void write(const std::string& text) const {
    fs::create_directories(directory);
    std::ofstream(file, std::ios::binary) << text;
  }
};

TEST_F(CommandCodeLocalStoreTest, FilesAsTheyLoad) {
  using List = CommandCodeLocalStore::CachedModelList;
  struct Case {
    const char* name;
    std::string text;
    std::optional<List> list;
    bool logged;
  };
  // The time is a plain number of seconds since the reference date; a date string fails the load.
  // Decoding is all or nothing: one model without an id, or a context window of 1.5, costs the
  // whole list, while unknown keys are ignored.
  const std::vector<Case> cases = {
      {"full entries",
       R"({"models":[{"id":"a","displayName":"A","contextWindowSize":64000},{"id":"b"}],"syncedAt":800000000.5})",
       List{{cachedModel("a", "A", 64000), cachedModel("b", std::nullopt, std::nullopt)},
            Date::fromTimeIntervalSinceReferenceDate(800000000.5)},
       false},
      {"an empty list with its time", R"({"models":[],"syncedAt":5})",
       List{{}, Date::fromTimeIntervalSinceReferenceDate(5)}, false},
      {"an extra key", R"({"version":2,"models":[{"id":"a","extra":true}],"syncedAt":1})",
       List{{cachedModel("a", std::nullopt, std::nullopt)}, Date::fromTimeIntervalSinceReferenceDate(1)}, false},
      {"a date string", R"({"models":[],"syncedAt":"2026-01-01T00:00:00Z"})", std::nullopt, true},
      {"a model without id", R"({"models":[{"displayName":"A"}],"syncedAt":1})", std::nullopt, true},
      {"no models", R"({"syncedAt":1})", std::nullopt, true},
      {"a fractional context window", R"({"models":[{"id":"a","contextWindowSize":1.5}],"syncedAt":1})", std::nullopt,
       true},
      {"not JSON", "{\"models\":[", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Records pile up for the whole test, so without this the count below would include earlier
    // cases.
    records.clear();
    write(c.text);
    // Each case needs its own store, because a list that loaded once is answered from memory and
    // would hide the next file.
    CommandCodeLocalStore store(storage);
    const auto loaded = store.loadModels();
    ASSERT_EQ(loaded.has_value(), c.list.has_value());
    if (loaded) {
      EXPECT_EQ(loaded->models, c.list->models);
      EXPECT_EQ(loaded->syncedAt, c.list->syncedAt);
    }
    // Fatal on a mismatch, since records[0] is read right after.
    ASSERT_EQ(records.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_TRUE(records[0].text.ends_with(" | decode model list cache failed; fall back to static catalog"))
          << records[0].text;
    }
    EXPECT_TRUE(fs::exists(file)) << "a file that does not decode is left in place";
  }
}

TEST_F(CommandCodeLocalStoreTest, ASaveCreatesTheDirectoryWritesTheFileAndRemovesALeftoverTemporaryFile) {
  CommandCodeLocalStore store(storage);
  // Done after the store is built, so the load meets no folder at all.
  fs::remove_all(directory);
  EXPECT_FALSE(store.loadModels());

  fs::create_directories(directory);
  std::ofstream(directory / "models.json.tmp") << R"({"models":[{"id":"half)";
  EXPECT_FALSE(store.loadModels()) << "a leftover temporary file is not read";
  // Clears the folder again, so that the save below has to create it.
  fs::remove_all(directory);

  // A quarter second is exact in binary, so the time is written as 820000000.25 and compares equal
  // after a reload.
  const auto synced = Date::fromTimeIntervalSinceReferenceDate(820000000.25);
  store.saveModels({cachedModel("a", "A", 64000), cachedModel("b", "b", std::nullopt)}, synced);
  ASSERT_TRUE(fs::exists(file));
  // Compares the raw text, which fixes the key order too. Model b has no context window, and its
  // key is left out instead of being written as null.
  EXPECT_EQ(kivo::platform::paths::readFile(file),
            R"({"models":[{"id":"a","displayName":"A","contextWindowSize":64000},{"id":"b","displayName":"b"}],)"
            R"("syncedAt":820000000.25})");

  // Leaves a file under the temporary name next to a good models.json; the save must get past it
  // and leave nothing under that name.
  std::ofstream(directory / "models.json.tmp") << "left by a crash";
  store.saveModels({cachedModel("c", "C", 1)}, synced);
  EXPECT_FALSE(fs::exists(directory / "models.json.tmp"));
  // Neither the missing file nor the leftovers count as an error worth a log line.
  EXPECT_TRUE(records.empty());

  CommandCodeLocalStore restarted(storage);
  const auto loaded = restarted.loadModels();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->models, std::vector<LLMModelInfo>{cachedModel("c", "C", 1)});
  EXPECT_EQ(loaded->syncedAt, synced);
}

TEST_F(CommandCodeLocalStoreTest, AMissingFileIsLookedForAgainAndALoadedListStaysInMemory) {
  CommandCodeLocalStore store(storage);
  EXPECT_FALSE(store.loadModels());
  // The miss above must not be remembered: the same store finds the file once it appears.
  write(R"({"models":[{"id":"a"}],"syncedAt":1})");
  ASSERT_TRUE(store.loadModels());
  // With the file gone, the next answer can come from memory alone.
  fs::remove(file);
  const auto again = store.loadModels();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->models.at(0).id, "a");
}

TEST_F(CommandCodeLocalStoreTest, AnEmptySaveChangesNothingAndASaveReplacesACorruptFile) {
  write("garbage");
  CommandCodeLocalStore store(storage);
  // Saving an empty list neither overwrites the file nor becomes the list in memory, as the failed
  // load two lines down shows.
  store.saveModels({}, Date::now());
  EXPECT_EQ(kivo::platform::paths::readFile(file), "garbage");
  EXPECT_FALSE(store.loadModels());

  store.saveModels({cachedModel("a", "A", std::nullopt)}, Date::fromTimeIntervalSinceReferenceDate(2));
  CommandCodeLocalStore restarted(storage);
  ASSERT_TRUE(restarted.loadModels());
  EXPECT_EQ(restarted.loadModels()->models.at(0).displayName, "A");
}

TEST_F(CommandCodeLocalStoreTest, WithoutStorageTheListLivesInMemory) {
  CommandCodeLocalStore store(nullptr);
  // Logged by the constructor: no load or save has run yet.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(
      records[0].text.ends_with("🔌 CommandCodeLocalStore       | storage is nil; model list cache stays "
                                "in-memory only"))
      << records[0].text;
  EXPECT_FALSE(store.snapshotFileURL());
  EXPECT_FALSE(store.loadModels());
  // With no file to write to, the save still has to fill memory, or the load after it would come
  // back empty.
  store.saveModels({cachedModel("a", "A", 9)}, Date::fromTimeIntervalSinceReferenceDate(3));
  const auto loaded = store.loadModels();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->models, std::vector<LLMModelInfo>{cachedModel("a", "A", 9)});
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(CommandCodeLocalStoreTest, AFailedWriteIsLoggedAndTheMemoryKeepsTheList) {
  CommandCodeLocalStore store(storage);
  fs::remove_all(directory);
  // A plain file now sits at the folder's path, so the folder cannot be created and the write has
  // to fail.
  std::ofstream(directory) << "a file where the directory should be";
  store.saveModels({cachedModel("a", "A", 9)}, Date::fromTimeIntervalSinceReferenceDate(3));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].text.find(" | persist model list cache failed: "), std::string::npos) << records[0].text;
  // The failed write does not undo the save in memory. The path still holds a plain file, so this
  // list cannot have come from disk.
  ASSERT_TRUE(store.loadModels());
  EXPECT_EQ(store.loadModels()->models.at(0).id, "a");
  fs::remove(directory);
}

}  // namespace
