#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Platform/Persistence/Connection.hpp"
#include "ProviderToolManager/ToolJobRecordStore.hpp"
#include "Support/TestEnvironment.hpp"
#include "ToolManagerTestSupport.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kit_agent_tool::ToolCallResult;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::platform::persistence::Connection;
using kivo::provider_tool_manager::ToolJobRecord;
using kivo::provider_tool_manager::ToolJobRecordStore;
using kivo::provider_tool_manager::ToolJobStatus;
using tool_manager_test::await;

class ToolJobRecordStoreTest : public ::testing::Test {
 protected:
  kivo::platform::async::ScopedMainActor mainActor;
  fs::path directory = kivo::test::makeTempDirectory("tool-jobs") / "store";
  std::shared_ptr<ToolJobRecordStore> store = ToolJobRecordStore::make(directory);
  UUID conversation = UUID::random();
  UUID turn = UUID::random();

  ToolJobRecord job(std::string id, ToolJobStatus status, double createdAt, std::optional<UUID> turnID = std::nullopt) {
    return ToolJobRecord{.id = std::move(id),
                         .toolCallID = "call",
                         .conversationID = conversation,
                         .turnID = turnID ? turnID : turn,
                         .toolName = "bash",
                         .argumentsJSON = R"({"cmd":"ls"})",
                         .argumentsHash = ToolJobRecord::argumentsHashFor(R"({"cmd":"ls"})"),
                         .status = status,
                         .createdAt = Date::fromTimeIntervalSinceReferenceDate(createdAt),
                         .updatedAt = Date::fromTimeIntervalSinceReferenceDate(createdAt + 1),
                         .latestOutput = "output",
                         .outputByteCount = 6,
                         .result = ToolCallResult{.content = "result of " + std::to_string(createdAt),
                                                  .executedAt = Date::fromTimeIntervalSinceReferenceDate(createdAt)}};
  }

  void save(const ToolJobRecord& record) { await(mainActor, store->save(record)); }

  std::vector<std::string> idsOf(const std::vector<ToolJobRecord>& records) {
    std::vector<std::string> ids;
    for (const auto& record : records) ids.push_back(record.id);
    return ids;
  }

  Connection openFile() {
    await(mainActor, store->recordsForTurn(turn));  // the file is open once an operation ran
    return Connection::open(directory / "tool_jobs.sqlite");
  }

  std::int64_t rowCount(Connection& connection) {
    auto count = connection.prepare("SELECT count(*) FROM ZTOOLJOBRECORDMODEL");
    count.step();
    return *count.column(0).integer();
  }
};

using Strings = std::vector<std::string>;

TEST_F(ToolJobRecordStoreTest, CreatesAPrivateFileWithBothIndexesOnce) {
  auto connection = openFile();
  auto second = ToolJobRecordStore::make(directory);
  await(mainActor, second->recordsForTurn(turn));
  auto indexes = connection.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'ZTOOLJOB_%'");
  std::multiset<std::string> names;
  while (indexes.step()) names.insert(*indexes.column(0).text());
  EXPECT_EQ(names, (std::multiset<std::string>{"ZTOOLJOB_STARTUP", "ZTOOLJOB_TURN"}));
  EXPECT_EQ(fs::status(directory / "tool_jobs.sqlite").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ToolJobRecordStoreTest, ASaveReplacesTheRowsOfItsId) {
  save(job("J1", ToolJobStatus::running, 10));
  auto later = job("J1", ToolJobStatus::completed, 5);
  later.result.reset();
  later.errorMessage = "gone";
  save(later);
  auto connection = openFile();
  EXPECT_EQ(rowCount(connection), 1);
  EXPECT_EQ(await(mainActor, store->record("J1")), later);

  // Rows of one id left by an older writer all take the new state; none is added.
  connection.execute(
      "INSERT INTO ZTOOLJOBRECORDMODEL (Z_ENT, Z_OPT, ZID, ZCONVERSATIONID, ZTOOLNAME, ZARGUMENTSJSON, ZARGUMENTSHASH,"
      " ZSTATUS, ZCREATEDAT, ZUPDATEDAT, ZLATESTOUTPUT, ZOUTPUTBYTECOUNT, ZCANCELREQUESTED)"
      " SELECT Z_ENT, 1, ZID, ZCONVERSATIONID, ZTOOLNAME, ZARGUMENTSJSON, ZARGUMENTSHASH, 'running', 1, 1, '', 0, 0"
      " FROM ZTOOLJOBRECORDMODEL");
  auto newest = job("J1", ToolJobStatus::failed, 7);
  save(newest);
  EXPECT_EQ(rowCount(connection), 2);
  auto states = connection.prepare("SELECT DISTINCT ZSTATUS, ZCREATEDAT FROM ZTOOLJOBRECORDMODEL");
  ASSERT_TRUE(states.step());
  EXPECT_EQ(states.column(0).text(), "failed");
  EXPECT_EQ(states.column(1).real(), 7.0);
  EXPECT_FALSE(states.step());
}

TEST_F(ToolJobRecordStoreTest, AFailingSaveChangesNothing) {
  const auto first = job("J1", ToolJobStatus::running, 10);
  save(first);
  auto connection = openFile();
  connection.execute(
      "CREATE TRIGGER refuse BEFORE UPDATE ON ZTOOLJOBRECORDMODEL BEGIN SELECT RAISE(ABORT, 'refused'); END");
  save(job("J1", ToolJobStatus::completed, 10));
  EXPECT_EQ(rowCount(connection), 1) << "a failed update is not followed by an insert";
  EXPECT_EQ(await(mainActor, store->record("J1")), first);
  save(job("J2", ToolJobStatus::queued, 11));
  EXPECT_EQ(rowCount(connection), 2) << "the store goes on after a dropped save";
}

TEST_F(ToolJobRecordStoreTest, DeletionsKeepLaterSavesOfTheDeletedOut) {
  const UUID otherTurn = UUID::random();
  save(job("J1", ToolJobStatus::running, 1));
  save(job("J2", ToolJobStatus::running, 2, otherTurn));
  await(mainActor, store->deleteRecordsForTurns({}));
  save(job("J3", ToolJobStatus::running, 3));
  EXPECT_EQ(idsOf(await(mainActor, store->recordsForConversation(conversation))), (Strings{"J1", "J2", "J3"}));

  await(mainActor, store->deleteRecordsForTurns({turn}));
  save(job("J4", ToolJobStatus::running, 4));  // a deleted turn
  auto withoutTurn = job("J5", ToolJobStatus::running, 5);
  withoutTurn.turnID.reset();
  save(withoutTurn);
  save(job("J6", ToolJobStatus::running, 6, otherTurn));
  EXPECT_EQ(idsOf(await(mainActor, store->recordsForConversation(conversation))), (Strings{"J2", "J5", "J6"}));
  EXPECT_EQ(idsOf(await(mainActor, store->recordsForTurn(otherTurn))), (Strings{"J2", "J6"}));

  await(mainActor, store->deleteRecordsForConversation(conversation));
  save(job("J7", ToolJobStatus::running, 7, UUID::random()));
  const UUID other = conversation;
  conversation = UUID::random();
  save(job("J8", ToolJobStatus::running, 8, UUID::random()));
  EXPECT_TRUE(await(mainActor, store->recordsForConversation(other)).empty());
  EXPECT_EQ(idsOf(await(mainActor, store->allRecords())), (Strings{"J8"}));

  // The tombstones belong to the store object: a new one takes those conversations again.
  auto reopened = ToolJobRecordStore::make(directory);
  conversation = other;
  await(mainActor, reopened->save(job("J9", ToolJobStatus::running, 9)));
  EXPECT_EQ(idsOf(await(mainActor, reopened->recordsForConversation(other))), (Strings{"J9"}));
}

TEST_F(ToolJobRecordStoreTest, StartupReadCarriesResultsOnlyOfJobsThatHadNotEnded) {
  EXPECT_TRUE(await(mainActor, store->allRecords()).empty());
  save(job("late", ToolJobStatus::running, 30));
  save(job("done", ToolJobStatus::completed, 10));
  save(job("asking", ToolJobStatus::waitingForUser, 20));

  const auto all = await(mainActor, store->allRecords());
  EXPECT_EQ(idsOf(all), (Strings{"done", "asking", "late"}));
  EXPECT_EQ(all[0].result, std::nullopt);
  ASSERT_TRUE(all[1].result);
  EXPECT_EQ(all[1].result->content, "result of 20.000000");
  EXPECT_EQ(all[2], job("late", ToolJobStatus::running, 30));
  EXPECT_EQ(idsOf(await(mainActor, store->unfinishedRecords())), (Strings{"asking", "late"}));
  EXPECT_EQ(await(mainActor, store->record("done")), job("done", ToolJobStatus::completed, 10));
}

TEST_F(ToolJobRecordStoreTest, StartupReadSkipsOrDefaultsRowsItCannotRead) {
  save(job("good", ToolJobStatus::running, 1));
  auto connection = openFile();
  struct Row {
    const char* id;
    const char* change;
  };
  const Row rows[] = {
      {"capitalised", "ZSTATUS = 'Running'"},
      {"unknown status", "ZSTATUS = 'paused'"},
      {"no status", "ZSTATUS = NULL"},
      {"bad conversation", "ZCONVERSATIONID = 'not a uuid'"},
      {"no tool", "ZTOOLNAME = NULL"},
      {"no arguments", "ZARGUMENTSJSON = NULL"},
      {"lenient",
       "ZTURNID = 'nope', ZCREATEDAT = NULL, ZARGUMENTSHASH = 'stale', ZCONVERSATIONID = lower(ZCONVERSATIONID)"},
  };
  for (const auto& row : rows) {
    connection.execute(std::string("INSERT INTO ZTOOLJOBRECORDMODEL (Z_ENT, Z_OPT, ZID, ZCONVERSATIONID, ZTURNID, "
                                   "ZTOOLNAME, ZARGUMENTSJSON, ZARGUMENTSHASH, ZSTATUS, ZCREATEDAT, ZUPDATEDAT, "
                                   "ZLATESTOUTPUT, ZOUTPUTBYTECOUNT, ZCANCELREQUESTED) SELECT Z_ENT, 1, '") +
                       row.id +
                       "', ZCONVERSATIONID, ZTURNID, ZTOOLNAME, ZARGUMENTSJSON, ZARGUMENTSHASH, ZSTATUS, 2, 2, '', "
                       "0, 7 FROM ZTOOLJOBRECORDMODEL WHERE ZID = 'good'");
    connection.execute(std::string("UPDATE ZTOOLJOBRECORDMODEL SET ") + row.change + " WHERE ZID = '" + row.id + "'");
  }
  const Date before = Date::now();
  const auto all = await(mainActor, store->allRecords());
  ASSERT_EQ(idsOf(all), (Strings{"lenient", "good"})) << "NULL creation sorts first";
  const auto& lenient = all[0];
  EXPECT_EQ(lenient.turnID, std::nullopt);
  EXPECT_EQ(lenient.conversationID, conversation);
  EXPECT_GE(lenient.createdAt, before);
  EXPECT_EQ(lenient.argumentsHash, ToolJobRecord::argumentsHashFor(R"({"cmd":"ls"})"));
  EXPECT_TRUE(lenient.cancelRequested);
  EXPECT_EQ(await(mainActor, store->record("lenient"))->argumentsHash, "stale");
}

TEST_F(ToolJobRecordStoreTest, AnUnusableDirectoryKeepsRecordsInMemory) {
  const auto blocker = kivo::test::makeTempDirectory("blocked") / "file";
  std::ofstream(blocker) << "not a directory";
  auto memoryStore = ToolJobRecordStore::make(blocker / "store");
  await(mainActor, memoryStore->save(job("J1", ToolJobStatus::running, 1)));
  EXPECT_EQ(await(mainActor, memoryStore->record("J1")), job("J1", ToolJobStatus::running, 1));
  EXPECT_TRUE(await(mainActor, memoryStore->allRecords()).empty()) << "the start-up read finds no file";
  EXPECT_FALSE(fs::exists(blocker / "store"));
}

TEST(ToolJobOutputTailTest, KeepsTheLastBytesAndMarksACutCharacter) {
  const std::string exact(65536, 'x');
  EXPECT_EQ(ToolJobRecordStore::outputTail(exact), exact);
  EXPECT_EQ(ToolJobRecordStore::outputTail("a" + exact), exact);
  // "é" is two bytes: cutting off its first byte leaves one replacement character in its place.
  const std::string cut = ToolJobRecordStore::outputTail("é" + std::string(65535, 'x'));
  EXPECT_EQ(cut, "\xEF\xBF\xBD" + std::string(65535, 'x'));
  EXPECT_EQ(ToolJobRecordStore::outputTail("short é"), "short é");
}

}  // namespace
