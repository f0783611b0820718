#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "Platform/Persistence/Connection.hpp"
#include "ProviderToolManager/StoreFiles.hpp"
#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "Support/TestEnvironment.hpp"
#include "ToolManagerTestSupport.hpp"

namespace {

using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_tool_manager::ToolCallRecord;
using kivo::provider_tool_manager::ToolCallRecordStore;
using tool_manager_test::await;

class ToolCallRecordStoreTest : public ::testing::Test {
 protected:
  kivo::platform::async::ScopedMainActor mainActor;
  std::filesystem::path directory = kivo::test::makeTempDirectory("tool-calls") / "nested" / "store";
  std::shared_ptr<ToolCallRecordStore> store = ToolCallRecordStore::make(directory);
  UUID conversation = UUID::random();
  UUID turn = UUID::random();

  ToolCallRecordStore::Entry entry(std::string toolCallID, double startedAt = 0, std::optional<UUID> turnID = {}) {
    return ToolCallRecordStore::Entry{.toolCallID = std::move(toolCallID),
                                      .toolName = "read_file",
                                      .toolDisplayName = "Read",
                                      .turnID = turnID ? turnID : turn,
                                      .conversationID = conversation,
                                      .createdAt = Date::fromTimeIntervalSinceReferenceDate(startedAt),
                                      .startedAt = Date::fromTimeIntervalSinceReferenceDate(startedAt),
                                      .completedAt = Date::fromTimeIntervalSinceReferenceDate(startedAt + 1),
                                      .duration = 1.0,
                                      .argumentsJSON = "{}",
                                      .resultContent = "ok",
                                      .resultJSON = R"({"content":"ok"})",
                                      .riskLevel = "low"};
  }

  void enqueue(ToolCallRecordStore::Entry value, ToolCallRecordStore* target = nullptr) {
    await(mainActor, (target ? target : store.get())->enqueue(std::move(value)));
  }

  // What is in the file, read through a second store object (which has nothing pending).
  std::int64_t countOnDisk() {
    auto reader = ToolCallRecordStore::make(directory);
    return await(mainActor, reader->count());
  }
};

TEST_F(ToolCallRecordStoreTest, KeepsEveryFieldAndOrdersTurnsAndConversations) {
  auto first = entry("c1", 20);
  first.completedAt.reset();
  first.duration.reset();
  first.resultJSON.reset();
  first.resultIsError = true;
  enqueue(first);
  enqueue(entry("c2", 10));
  enqueue(entry("c3", 30, UUID::random()));

  const auto ofTurn = await(mainActor, store->recordsForTurn(turn));
  ASSERT_EQ(ofTurn.size(), 2u);
  EXPECT_EQ(ofTurn[0].toolCallID, "c2");
  const ToolCallRecord& stored = ofTurn[1];
  EXPECT_EQ(stored.toolCallID, "c1");
  EXPECT_EQ(UUID::parse(stored.id).has_value(), true);
  EXPECT_EQ(stored.turnID, turn);
  EXPECT_EQ(stored.conversationID, conversation);
  EXPECT_EQ(stored.startedAt, Date::fromTimeIntervalSinceReferenceDate(20));
  EXPECT_EQ(stored.completedAt, std::nullopt);
  EXPECT_EQ(stored.duration, std::nullopt);
  EXPECT_EQ(stored.resultJSON, std::nullopt);
  EXPECT_TRUE(stored.resultIsError);
  EXPECT_EQ(stored.riskLevel, "low");

  std::vector<std::string> newestFirst;
  for (const auto& record : await(mainActor, store->recordsForConversation(conversation))) {
    newestFirst.push_back(*record.toolCallID);
  }
  EXPECT_EQ(newestFirst, (std::vector<std::string>{"c3", "c1", "c2"}));
  EXPECT_EQ(await(mainActor, store->recordsForTurns({turn})).size(), 2u);
  EXPECT_TRUE(await(mainActor, store->recordsForTurns({})).empty());
  EXPECT_EQ(await(mainActor, store->count()), 3);
}

TEST_F(ToolCallRecordStoreTest, EmptyCallIdsAndLongContentAreStoredAsGiven) {
  auto anonymous = entry("");
  anonymous.resultContent = std::string(10001, 'x');
  enqueue(anonymous);
  auto exact = entry("exact");
  exact.resultContent = std::string(10000, 'y');
  enqueue(exact);
  enqueue(entry("twice"));
  enqueue(entry("twice"));

  EXPECT_EQ(await(mainActor, store->record("")), std::nullopt);
  const auto records = await(mainActor, store->recordsForTurn(turn));
  ASSERT_EQ(records.size(), 4u);
  std::set<std::string> ids;
  for (const auto& record : records) {
    ids.insert(record.id);
    if (!record.toolCallID) {
      EXPECT_EQ(record.resultContent, std::string(10000, 'x'));
    }
    if (record.toolCallID == "exact") {
      EXPECT_EQ(record.resultContent.size(), 10000u);
    }
  }
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(await(mainActor, store->record("twice"))->toolCallID, "twice");
}

TEST_F(ToolCallRecordStoreTest, WritesBehindInBatchesOfTen) {
  for (int index = 0; index < 9; ++index) enqueue(entry("c" + std::to_string(index)));
  EXPECT_EQ(countOnDisk(), 0);
  enqueue(entry("c9"));
  EXPECT_EQ(countOnDisk(), 10);

  enqueue(entry("later"));
  EXPECT_EQ(countOnDisk(), 10);
  EXPECT_EQ(await(mainActor, store->count()), 11);  // a query flushes first
  EXPECT_EQ(countOnDisk(), 11);
}

TEST_F(ToolCallRecordStoreTest, TheFlushLoopWritesEveryTwoSecondsAndStopsWithAFlush) {
  await(mainActor, store->startFlushLoop());
  enqueue(entry("c1"));
  mainActor.advance(std::chrono::milliseconds(1999));
  EXPECT_EQ(countOnDisk(), 0);
  mainActor.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(countOnDisk(), 1);

  enqueue(entry("c2"));
  await(mainActor, store->stopFlushLoop());
  EXPECT_EQ(countOnDisk(), 2);
  enqueue(entry("c3"));
  mainActor.advance(std::chrono::seconds(10));
  EXPECT_EQ(countOnDisk(), 2);
}

TEST_F(ToolCallRecordStoreTest, DeletingAConversationDropsItsLaterRowsOnThisObjectOnly) {
  enqueue(entry("pending"));
  await(mainActor, store->deleteRecordsForConversation(conversation));
  enqueue(entry("after"));
  EXPECT_EQ(await(mainActor, store->count()), 0);

  auto other = ToolCallRecordStore::make(directory);
  enqueue(entry("elsewhere"), other.get());
  EXPECT_EQ(await(mainActor, other->count()), 1);
}

TEST_F(ToolCallRecordStoreTest, DeletingTurnsKeepsOtherTurnsAndLaterRows) {
  const UUID otherTurn = UUID::random();
  enqueue(entry("a"));
  enqueue(entry("b", 0, otherTurn));
  auto turnless = entry("c");
  turnless.turnID.reset();
  enqueue(turnless);

  await(mainActor, store->deleteRecordsForTurns({turn}));
  EXPECT_EQ(await(mainActor, store->count()), 2);
  enqueue(entry("again"));
  EXPECT_EQ(await(mainActor, store->recordsForTurn(turn)).size(), 1u);
}

TEST_F(ToolCallRecordStoreTest, PagesThroughRowsOfEqualCreationTimeOnce) {
  for (int index = 0; index < 7; ++index) enqueue(entry("same" + std::to_string(index), 100));
  for (int index = 0; index < 3; ++index) enqueue(entry("old" + std::to_string(index), 50 + index));

  EXPECT_TRUE(await(mainActor, store->page(0, std::nullopt, std::nullopt)).empty());
  for (std::int64_t limit : {1, 2, 3}) {
    SCOPED_TRACE(limit);
    std::vector<ToolCallRecord> seen;
    std::optional<Date> beforeCreatedAt;
    std::optional<std::string> beforeID;
    while (true) {
      auto page = await(mainActor, store->page(limit, beforeCreatedAt, beforeID));
      if (page.empty()) break;
      ASSERT_LE(page.size(), static_cast<std::size_t>(limit));
      seen.insert(seen.end(), page.begin(), page.end());
      beforeCreatedAt = page.back().createdAt;
      beforeID = page.back().id;
    }
    ASSERT_EQ(seen.size(), 10u);
    std::set<std::string> ids;
    for (std::size_t index = 0; index < seen.size(); ++index) {
      ids.insert(seen[index].id);
      if (index > 0) {
        EXPECT_GE(seen[index - 1].createdAt, seen[index].createdAt);
      }
    }
    EXPECT_EQ(ids.size(), 10u);
  }
  // One cursor value alone gives the newest page.
  const auto newest = await(mainActor, store->page(2, std::nullopt, std::nullopt));
  EXPECT_EQ(await(mainActor, store->page(2, Date::fromTimeIntervalSinceReferenceDate(60), std::nullopt)), newest);
}

TEST_F(ToolCallRecordStoreTest, CreatesTheTurnIndexAndReadsForeignRowsLeniently) {
  enqueue(entry("c1"));
  EXPECT_EQ(await(mainActor, store->count()), 1);
  auto connection = kivo::platform::persistence::Connection::open(directory / "tool_calls.sqlite");
  auto index =
      connection.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'ZTOOLCALL_TURN'");
  ASSERT_TRUE(index.step());
  EXPECT_EQ(index.column(0).integer(), 1);
  connection.execute("UPDATE ZTOOLCALLRECORDMODEL SET ZCONVERSATIONID = 'not a uuid', ZTURNID = 'nor this'");

  const auto first = await(mainActor, store->record("c1"));
  const auto second = await(mainActor, store->record("c1"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->turnID, std::nullopt);
  EXPECT_NE(first->conversationID, second->conversationID);
}

TEST_F(ToolCallRecordStoreTest, AnUnusableDirectoryKeepsRowsInMemory) {
  const auto blocker = kivo::test::makeTempDirectory("blocked") / "file";
  std::ofstream(blocker) << "not a directory";
  auto memoryStore = ToolCallRecordStore::make(blocker / "store");
  enqueue(entry("c1"), memoryStore.get());
  EXPECT_EQ(await(mainActor, memoryStore->recordsForTurn(turn)).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(blocker / "store"));
  auto secondMemoryStore = ToolCallRecordStore::make(blocker / "store");
  EXPECT_EQ(await(mainActor, secondMemoryStore->count()), 0);
}

TEST_F(ToolCallRecordStoreTest, ReleasingTheStoreWritesWhatIsPendingToAPrivateFile) {
  for (int index = 0; index < 3; ++index) enqueue(entry("c" + std::to_string(index)));
  store.reset();
  EXPECT_EQ(countOnDisk(), 3);

  namespace fs = std::filesystem;
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(directory / "tool_calls.sqlite"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(directory), fs::perms::owner_all);
  EXPECT_EQ(mode(directory.parent_path()), fs::perms::owner_all);
  for (const char* journal : {"tool_calls.sqlite-wal", "tool_calls.sqlite-shm"}) {
    if (fs::exists(directory / journal)) {
      EXPECT_EQ(mode(directory / journal), fs::perms::owner_read | fs::perms::owner_write) << journal;
    }
  }
}

TEST_F(ToolCallRecordStoreTest, IndexHelperTakesOnlyPlainNames) {
  enqueue(entry("c1"));
  EXPECT_EQ(await(mainActor, store->count()), 1);
  const auto file = directory / "tool_calls.sqlite";
  using kivo::provider_tool_manager::createIndexIfNeeded;
  createIndexIfNeeded("ZX ON ZTOOLCALLRECORDMODEL (ZID); DROP TABLE ZTOOLCALLRECORDMODEL; --", "ZTOOLCALLRECORDMODEL",
                      {"ZID"}, file);
  createIndexIfNeeded("ZTOOLCALL_ID", "ZTOOLCALLRECORDMODEL", {"ZID) WHERE 1; DROP TABLE ZTOOLCALLRECORDMODEL; --"},
                      file);
  createIndexIfNeeded("ZTOOLCALL_NAME", "ZTOOLCALLRECORDMODEL", {"ZTOOLNAME", "ZID"}, file);
  auto connection = kivo::platform::persistence::Connection::open(file);
  auto indexes = connection.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'ZTOOLCALL_%'");
  std::set<std::string> names;
  while (indexes.step()) names.insert(*indexes.column(0).text());
  EXPECT_EQ(names, (std::set<std::string>{"ZTOOLCALL_NAME", "ZTOOLCALL_TURN"}));
  EXPECT_EQ(countOnDisk(), 1);

  const std::pair<const char*, bool> names_[] = {{"ZTOOLJOB_STARTUP", true},
                                                 {"_Z1", true},
                                                 {"", false},
                                                 {"1Z", false},
                                                 {"zid", false},
                                                 {"Z-X", false},
                                                 {"Z X", false},
                                                 {"Z\"", false}};
  for (const auto& [name, plain] : names_) EXPECT_EQ(kivo::provider_tool_manager::isPlainSQLName(name), plain) << name;
}

}  // namespace
