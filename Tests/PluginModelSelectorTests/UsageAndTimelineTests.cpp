// The usage table and its file, and the timeline row of a model switch.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginModelSelector/ModelSwitchTimelineRecorder.hpp"
#include "PluginModelSelector/ProviderUsageStore.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"
#include "Support/HeldDisk.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::plugin_model_selector;
using kivo::platform::foundation::Date;
namespace fs = std::filesystem;

namespace {

// A whole second, so a date survives being written with second precision and a table read back can
// be compared exactly.
const Date may2 = *Date::fromISO8601("2025-05-02T09:14:27Z");

// Returns the contents of the backup files rather than their names, whose endings vary. The
// directory order is unspecified, so compare the list directly when at most one backup is
// expected.
std::vector<std::string> backupsIn(const fs::path& directory) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().starts_with("provider-usage.json.bak-")) {
      found.push_back(kivo::platform::paths::readFile(entry.path()));
    }
  }
  return found;
}

}  // namespace

TEST(ProviderUsageStoreTest, RecordsUsesInTheFileSortedAndPretty) {
  // The last folder does not exist yet. Making a store writes nothing; the first recorded use
  // creates the folder and the file.
  const auto directory = kivo::test::makeTempDirectory("usage") / "plugin";
  ProviderUsageStore store(directory);
  EXPECT_FALSE(fs::exists(directory / "provider-usage.json"));
  // The id is trimmed before it becomes a key, so this counts as "deepseek" and the later plain
  // "deepseek" raises the same record to 2.
  store.recordUsage("  deepseek\n", may2);
  store.recordUsage(" \n", may2);  // a blank id: nothing
  EXPECT_EQ(kivo::platform::paths::readFile(directory / "provider-usage.json"),
            "{\n  \"deepseek\": {\n    \"count\": 1,\n    \"lastUsedAt\": \"2025-05-02T09:14:27Z\"\n  }\n}");
  store.recordUsage("deepseek", may2 + 60.25);
  store.recordUsage("anthropic", may2);
  // In memory the last use keeps its quarter of a second, while the file stores whole seconds.
  // After reading back, 60.25 seconds past the start has become 60.
  EXPECT_EQ(store.records().at("deepseek"), (ProviderUsageRecord{2, may2 + 60.25}));

  // Read back, the fraction of a second is gone.
  const ProviderUsageStore reread(directory);
  EXPECT_EQ(reread.records().size(), 2u);
  EXPECT_EQ(reread.records().at("deepseek"), (ProviderUsageRecord{2, may2 + 60}));

  // Without a directory the store works in memory and has no file URL. Its observer is called once
  // for the one use, and not on being registered.
  ProviderUsageStore memory(std::nullopt);
  int published = 0;
  auto watch = memory.observeRecords([&](const auto&) { ++published; });
  memory.recordUsage("x", may2);
  EXPECT_EQ(memory.records().at("x").count, 1);
  EXPECT_EQ(published, 1);
  EXPECT_FALSE(memory.fileURL());
}

// Text that does not decode counts as an empty table, but it is not lost: the first save moves it
// aside before writing the new file.
TEST(ProviderUsageStoreTest, AFileThatDoesNotDecodeLoadsEmptyAndIsKeptAsideBeforeTheNextSave) {
  const struct {
    const char* label;
    const char* text;
  } cases[] = {
      {"fractional date", R"({"a": {"count": 1, "lastUsedAt": "2025-05-02T09:14:27.500Z"}})"},
      {"no count", R"({"a": {"lastUsedAt": "2025-05-02T09:14:27Z"}})"},
      {"count too large", R"({"a": {"count": 9223372036854775808, "lastUsedAt": "2025-05-02T09:14:27Z"}})"},
      {"fraction count", R"({"a": {"count": 1.5, "lastUsedAt": "2025-05-02T09:14:27Z"}})"},
      {"an array", R"([1, 2])"},
      {"not json", "{"},
  };
  for (const auto& c : cases) {
    const auto directory = kivo::test::makeTempDirectory("usage-bad");
    std::ofstream(directory / "provider-usage.json") << c.text;
    ProviderUsageStore store(directory);
    EXPECT_TRUE(store.records().empty()) << c.label;
    store.recordUsage("b", may2);
    // The backup holds the earlier text unchanged, even where it is not JSON at all.
    EXPECT_EQ(backupsIn(directory), std::vector<std::string>{c.text}) << c.label;
    store.recordUsage("b", may2);
    // The second save finds a file that the store wrote itself, so no further backup appears. The
    // count of 2 below shows that both uses were added to the empty table.
    EXPECT_EQ(backupsIn(directory).size(), 1u) << c.label;
    EXPECT_EQ(ProviderUsageStore(directory).records().at("b").count, 2) << c.label;
  }

  // Other members are ignored; a count at the largest value stays there.
  const auto directory = kivo::test::makeTempDirectory("usage-max");
  std::ofstream(directory / "provider-usage.json")
      << R"({"a": {"count": 9223372036854775807, "lastUsedAt": "2025-05-02T09:14:27Z", "note": 1}})";
  ProviderUsageStore store(directory);
  // Adding one to the largest count would overflow, so the count stays put while the last use
  // still moves on by a second.
  store.recordUsage("a", may2 + 1);
  EXPECT_EQ(store.records().at("a"), (ProviderUsageRecord{std::numeric_limits<std::int64_t>::max(), may2 + 1}));
  EXPECT_TRUE(backupsIn(directory).empty());
}

TEST(ProviderUsageStoreTest, ARecordedUseDoesNotWaitForTheDiskAndTheFileEndsWithTheLastTable) {
  using namespace std::chrono_literals;
  namespace paths = kivo::platform::paths;
  const auto directory = kivo::test::makeTempDirectory("usage-held");
  const auto file = directory / "provider-usage.json";
  ProviderUsageStore store(directory);
  // Made after the store and before any use, so the first write is already held back.
  kivo::test::HeldDisk disk;
  store.recordUsage("a", may2);  // returns while the disk holds its write
  ASSERT_TRUE(disk.holdsAWrite());
  store.recordUsage("b", may2);
  store.recordUsage("b", may2 + 1);
  EXPECT_FALSE(fs::exists(file));
  // The file is not on disk yet, but a second store sees all three uses: a once, and b twice with
  // the later date. Loading must therefore take the pending write into account.
  EXPECT_EQ(ProviderUsageStore(directory).records(), store.records()) << "a store made meanwhile loads the write on its way";

  disk.letThrough();
  // Waits, for up to ten seconds, until the writes have ended. Reading the file sooner could find
  // it absent or holding an earlier table.
  ASSERT_TRUE(paths::finishBackgroundWrites(10s));
  EXPECT_EQ(ProviderUsageStore::decode(paths::readFile(file)), store.records());
}

// The uses are chosen so that each rule decides alone. Five uses beat three more recent ones;
// "later" beats "Alpha" at one use each by its date; "Alpha" and "beta" tie on both and fall back
// to the id.
TEST(ProviderUsageStoreTest, RanksByCountThenLastUseThenID) {
  ProviderUsageStore store(std::nullopt);
  for (int i = 0; i < 5; ++i) store.recordUsage("five", may2);
  for (int i = 0; i < 3; ++i) store.recordUsage("three-recent", may2 + 100);
  store.recordUsage("Alpha", may2);
  store.recordUsage("beta", may2);
  store.recordUsage("later", may2 + 1);
  const struct {
    const char* a;
    const char* b;
    bool before;
  } cases[] = {
      {"five", "three-recent", true},  {"three-recent", "five", false}, {"later", "Alpha", true},
      {"Alpha", "beta", true},         {"beta", "Alpha", false},        {"beta", "never", true},
      {"never", "beta", false},        {"never", "nobody", true},       {"Alpha", "Alpha", false},
  };
  // Ids without a record rank after used ones and among themselves by id. An id never ranks before
  // itself, as a comparison used for sorting requires.
  for (const auto& c : cases) EXPECT_EQ(store.ranksBefore(c.a, c.b), c.before) << c.a << " / " << c.b;
}

TEST(ModelSwitchTimelineRecorderTest, WritesOneRowPerSwitchThatChangesSomething) {
  kivo::platform::async::ScopedMainActor main;
  auto messages = std::make_shared<kivo::provider_message::DefaultMessageManager>();
  const ModelSwitchTimelineRecorder recorder(messages);
  const auto conversation = kivo::platform::foundation::UUID::random();
  using T = ModelSwitchTimelineRecorder::Transition;
  // The metadata count is one entry for the event plus one for each id present: 5 with both sides
  // complete, 3 with a target alone, and 2 when the target has a provider but no model.
  const struct {
    const char* label;
    T transition;
    std::optional<std::string> content;
    std::size_t metadataCount;
  } cases[] = {
      {"full", {"anthropic", "claude-sonnet", "deepseek", "deepseek-chat"},
       "Switched from anthropic · claude-sonnet to deepseek · deepseek-chat", 5},
      {"from nothing", {std::nullopt, std::nullopt, "deepseek", "deepseek-chat"}, "Switched to deepseek · deepseek-chat",
       3},
      {"same", {"deepseek", "deepseek-chat", "deepseek", "deepseek-chat"}, std::nullopt, 0},
      {"other model", {"deepseek", "deepseek-chat", "deepseek", "deepseek-r1"},
       "Switched from deepseek · deepseek-chat to deepseek · deepseek-r1", 5},
      {"no target", {"a", "b", std::nullopt, std::nullopt}, std::nullopt, 0},
      {"blank target", {std::nullopt, std::nullopt, "  ", std::nullopt}, "Switched to Unknown model", 2},
  };
  for (const auto& c : cases) {
    // The cases share one conversation, so each is measured against the rows already there.
    const auto before = messages->messages(conversation).size();
    recorder.record(conversation, c.transition);
    const auto rows = messages->messages(conversation);
    if (!c.content) {
      EXPECT_EQ(rows.size(), before) << c.label;
      continue;
    }
    // Stops the test on a missing row, since the checks below would otherwise read the row of an
    // earlier case.
    ASSERT_EQ(rows.size(), before + 1) << c.label;
    const auto& row = rows.back();
    EXPECT_EQ(row.content, *c.content) << c.label;
    EXPECT_EQ(row.role, kivo::provider_message::MessageRole::system);
    EXPECT_EQ(row.renderKind, "model-switched");
    EXPECT_EQ(row.preferredRendererID, "core-model-switched");
    EXPECT_EQ(row.metadata.size(), c.metadataCount) << c.label;
    EXPECT_EQ(row.metadata.at("kivo.timelineEvent"), "model-switched");
  }
  // Relies on the blank target being the last case. The text falls back to "Unknown model", while
  // the metadata keeps the id as it was given.
  EXPECT_EQ(messages->messages(conversation).back().metadata.at("modelSwitchedToProviderID"), "  ");  // untrimmed

  recorder.record(conversation, cases[0].transition);
  recorder.record(conversation, cases[0].transition);
  // Four cases wrote a row and the two calls above add one each, even though they repeat the same
  // switch.
  EXPECT_EQ(messages->messages(conversation).size(), 6u);  // no memory of earlier rows
  // Without a message service, recording must simply return.
  ModelSwitchTimelineRecorder(nullptr).record(conversation, cases[0].transition);
}
