#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "PluginConversationManager/ConversationStoreError.hpp"
#include "StoreTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

namespace fs = std::filesystem;
using namespace kivo::plugin_conversation_manager;
using kivo::platform::foundation::Date;
using kivo::test::onStore;
using kivo::test::uuid;

namespace {

std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool hasNameStartingWith(const std::vector<std::string>& names, const std::string& prefix) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
}

void insert(ConversationStore& store, int n, std::optional<std::string> projectPath = std::nullopt) {
  onStore(store, [&](ConversationStore& s) {
    s.insertConversation(
        {.id = uuid(n), .title = "c" + std::to_string(n), .createdAt = Date::now(), .projectPath = projectPath});
  });
}

}  // namespace

TEST(ConversationStoreLifecycleTest, ConversationsSurviveAReopenAndCallersAwaitTheStoreFromTheMainActor) {
  kivo::platform::async::ScopedMainActor main;
  const auto directory = kivo::test::makeTempDirectory() / "store";
  {
    auto store = ConversationStore::open(directory);
    insert(*store, 1, "/p");
  }
  auto store = ConversationStore::open(directory);
  std::optional<kivo::provider_conversation::ConversationSummary> summary;
  bool resumedOnMain = false;
  kivo::platform::async::spawn([&]() -> kivo::platform::async::Task<void> {
    summary = co_await store->perform([](ConversationStore& s) { return s.fetchSummary(uuid(1)); });
    resumedOnMain = kivo::platform::async::MainActor::isCurrent();
  });
  main.runUntilIdle();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->title, "c1");
  EXPECT_EQ(summary->projectPath, "/p");
  EXPECT_TRUE(resumedOnMain);
  EXPECT_TRUE(fs::exists(directory / "conversation-count-ledger-v2.json"));
  EXPECT_EQ(store->container()->journalMode(), "wal");
  EXPECT_EQ(ConversationStore::defaultDirectory(),
            kivo::platform::paths::temporaryDirectory() / "Kivo" / "ConversationStore");
}

TEST(ConversationStoreLifecycleTest, AFileInPlaceOfTheDirectoryIsMovedAsideAndTheStoreOpensEmpty) {
  const auto parent = kivo::test::makeTempDirectory();
  kivo::platform::paths::writeFileAtomically(parent / "store", "a file, not a directory");
  auto store = ConversationStore::open(parent / "store");
  EXPECT_TRUE(fs::is_directory(parent / "store"));
  EXPECT_TRUE(hasNameStartingWith(namesIn(parent), "store.corrupt-"));
  EXPECT_EQ(onStore(*store, [](ConversationStore& s) { return s.countByProject(std::nullopt, true); }), 0);
}

TEST(ConversationStoreLifecycleTest, ADamagedStoreIsMovedAsideWithItsCompanionsAndRebuiltOnce) {
  const auto directory = kivo::test::makeTempDirectory() / "store";
  {
    auto store = ConversationStore::open(directory);
    insert(*store, 1);
  }
  kivo::platform::paths::writeFileAtomically(directory / "conversations.sqlite", std::string(8192, '#'));
  kivo::platform::paths::writeFileAtomically(directory / "conversations.sqlite-wal", "old log");
  fs::remove(directory / "conversations.sqlite-shm");
  const auto ledgerBefore = kivo::platform::paths::readFile(directory / "conversation-count-ledger-v2.json");

  auto store = ConversationStore::open(directory);
  const auto names = namesIn(directory);
  EXPECT_TRUE(hasNameStartingWith(names, "conversations.sqlite.corrupt-"));
  EXPECT_TRUE(hasNameStartingWith(names, "conversations.sqlite-wal.corrupt-"));
  EXPECT_FALSE(hasNameStartingWith(names, "conversations.sqlite-shm.corrupt-"));
  EXPECT_EQ(onStore(*store, [](ConversationStore& s) { return s.countByProject(std::nullopt, true); }), 0);
  // The counts gathered before stay; the empty store is not counted again.
  EXPECT_EQ(kivo::platform::paths::readFile(directory / "conversation-count-ledger-v2.json"), ledgerBefore);
  store.reset();

  ConversationStore::open(directory);  // the rebuilt store opens as it is
  const auto after = namesIn(directory);
  EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [](const std::string& name) { return name.find(".corrupt-") != std::string::npos; }),
            2);
}

TEST(ConversationStoreLifecycleTest, AStoreThatAnotherProcessHoldsIsReportedAndLeftAlone) {
  const auto directory = kivo::test::makeTempDirectory() / "store";
  {
    auto store = ConversationStore::open(directory);
    insert(*store, 1);
  }
  {
    auto holder = kivo::test::rawStore(directory);
    holder.execute("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM ZCONVERSATIONMODEL WHERE 0;");
    const auto before = namesIn(directory);
    try {
      ConversationStore::open(directory, {std::chrono::milliseconds(20)});
      FAIL() << "opened a store another process holds";
    } catch (const ConversationStoreError& error) {
      EXPECT_EQ(error.kind(), ConversationStoreError::Kind::initializationFailed);
      EXPECT_EQ(std::string(error.what()).rfind("ConversationStore 数据库打开失败: ", 0), 0u) << error.what();
    }
    EXPECT_EQ(namesIn(directory), before);
  }  // the exclusive lock ends with its connection
  auto store = ConversationStore::open(directory);
  EXPECT_EQ(onStore(*store, [](ConversationStore& s) { return s.countByProject(std::nullopt, true); }), 1);
}

TEST(ConversationStoreLifecycleTest, ADirectoryThatCannotBeCreatedFailsWithoutARebuild) {
  const auto parent = kivo::test::makeTempDirectory();
  kivo::platform::paths::writeFileAtomically(parent / "file", "x");
  try {
    ConversationStore::open(parent / "file" / "store");
    FAIL() << "opened below a file";
  } catch (const ConversationStoreError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("ConversationStore 数据库目录: ", 0), 0u) << error.what();
  }
  EXPECT_EQ(namesIn(parent), std::vector<std::string>{"file"});
}

TEST(ConversationStoreLifecycleTest, AFailedSaveIsLoggedOnceWithItsLabelAndReportedAsFalse) {
  const auto directory = kivo::test::makeTempDirectory() / "store";
  auto store = ConversationStore::open(directory);
  insert(*store, 1);
  kivo::test::rawStore(directory).execute(
      "CREATE TRIGGER refuse BEFORE UPDATE ON ZCONVERSATIONMODEL BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  kivo::test::StoreLogCapture log;
  EXPECT_FALSE(onStore(*store, [](ConversationStore& s) { return s.updateTitle(uuid(1), "new"); }));
  ASSERT_EQ(log.lines().size(), 1u);
  // The prefix begins with the marker of the thread that wrote the line; the rest is fixed.
  const std::string prefix = ConversationStore::t();
  const std::string line = log.lines()[0];
  EXPECT_EQ(line.substr(line.find(" | ")), prefix.substr(prefix.find(" | ")) + "更新标题失败：disk says no");
  EXPECT_EQ(onStore(*store, [](ConversationStore& s) { return s.fetchSummary(uuid(1)); })->title, "c1");
}

TEST(ConversationStoreLifecycleTest, TwoProcessesWritingOneStoreAtOnceBothSucceed) {
  const auto directory = kivo::test::makeTempDirectory() / "store";
  ConversationStore::open(directory);
  kivo::test::ProcessResult first, second;
  std::thread other([&] {
    first = kivo::test::runProcess(CONVERSATION_STORE_WRITER, {{directory.string(), "1000", "150"}});
  });
  second = kivo::test::runProcess(CONVERSATION_STORE_WRITER, {{directory.string(), "2000", "150"}});
  other.join();
  EXPECT_EQ(first.exitStatus, 0) << first.standardError;
  EXPECT_EQ(second.exitStatus, 0) << second.standardError;
  auto store = ConversationStore::open(directory);
  EXPECT_EQ(onStore(*store, [](ConversationStore& s) { return s.countByProject(std::nullopt, true); }), 300);
  const auto series =
      onStore(*store, [](ConversationStore& s) { return s.dailyCountSeries(1, std::nullopt, false, Date::now()); });
  EXPECT_EQ(series.peakCount(), 300);  // neither process lost the other's counts
}
