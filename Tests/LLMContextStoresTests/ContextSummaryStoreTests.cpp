/*
 * These tests check how the summary store takes over an existing SQLite file, creates a missing
 * one and rejects one that is no database. The fixture writes rows through a raw connection, so
 * the store's reading is checked against hand-written SQL rather than its own writes. Each test
 * then opens the store on a directory and awaits its tasks through the shared fixture. Deletion is
 * confirmed through a second store opened on the same directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "LLMContextStores/ContextSummaryStore.hpp"
#include "LLMContextStoresTests/StoreTestSupport.hpp"
#include "Platform/Persistence/PersistenceError.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::llm_context_stores::ContextSummaryRecord;
using kivo::llm_context_stores::ContextSummaryStore;
using kivo::llm_context_stores::testing::privateFileMode;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::platform::persistence::PersistenceError;
using kivo::platform::persistence::Value;

class ContextSummaryStoreTest : public kivo::llm_context_stores::testing::StoreTest {
 protected:
  // A summaries file as an earlier version left it, written by hand: the table in the store's
  // layout, readable by others as a default umask makes it, with one row per record.
  void writeEarlierFile(const std::vector<ContextSummaryRecord>& records) {
    // SQLite creates a missing file but not missing parent directories, and the fixture's
    // directory does not exist yet.
    fs::create_directories(directory);
    auto connection = rawConnection(ContextSummaryStore::fileName);
    connection.execute(
        "CREATE TABLE ZCONTEXTSUMMARYMODEL (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
        "ZCONVERSATIONID TEXT, ZSUMMARY TEXT, ZCOVEREDTHROUGHMESSAGEID TEXT, ZSOURCELASTMESSAGEID TEXT, "
        "ZPROVIDERID TEXT, ZMODELNAME TEXT, ZSOURCEMESSAGECOUNT INTEGER, ZUPDATEDAT REAL, ZSCHEMAVERSION INTEGER)");
    // Z_PK is left out, so SQLite numbers the rows itself. The eight placeholders must stay in the
    // order of the bindAll list below; entity, option count and schema version are constants.
    auto insert = connection.prepare(
        "INSERT INTO ZCONTEXTSUMMARYMODEL (Z_ENT, Z_OPT, ZCONVERSATIONID, ZSUMMARY, ZCOVEREDTHROUGHMESSAGEID, "
        "ZSOURCELASTMESSAGEID, ZPROVIDERID, ZMODELNAME, ZSOURCEMESSAGECOUNT, ZUPDATEDAT, ZSCHEMAVERSION) "
        "VALUES (1, 1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 7)");
    for (const auto& record : records) {
      insert.bindAll({record.conversationID.uuidString(), record.text, record.coveredThroughMessageID.uuidString(),
                      record.sourceLastMessageID.uuidString(), Value(record.providerID), Value(record.modelName),
                      Value(record.sourceMessageCount), Value(record.updatedAt.timeIntervalSinceReferenceDate())});
      insert.run();
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so a
      // second record would fail without this.
      insert.reset();
    }
    // Replaces the whole mode with 0644, whatever the umask gave, so the later check for 0600
    // proves that opening the store tightened it.
    fs::permissions(directory / ContextSummaryStore::fileName,
                    privateFileMode | fs::perms::group_read | fs::perms::others_read);
  }

  // Provider and model stay unset for the caller to fill in. The date ends in .5, which a double
  // holds exactly, so it survives the REAL column and still compares equal.
  static ContextSummaryRecord record(std::string text) {
    return ContextSummaryRecord{.conversationID = UUID::random(),
                                .text = std::move(text),
                                .coveredThroughMessageID = UUID::random(),
                                .sourceLastMessageID = UUID::random(),
                                .sourceMessageCount = 42,
                                .updatedAt = Date::fromTimeIntervalSinceReferenceDate(789012345.5)};
  }
};

TEST_F(ContextSummaryStoreTest, ReadsTheSummaryAnEarlierVersionLeftAndDeletesIt) {
  auto full = record("The user prefers tabs.");
  full.providerID = "deepseek";
  full.modelName = "deepseek-chat";
  const auto bare = record("Second conversation.");
  writeEarlierFile({full, bare});

  auto store = ContextSummaryStore::open(directory);
  EXPECT_EQ(modeOf(directory / ContextSummaryStore::fileName), privateFileMode);
  EXPECT_EQ(await(store->loadSummary(full.conversationID)), full);
  EXPECT_EQ(await(store->loadSummary(bare.conversationID)), bare);
  EXPECT_EQ(await(store->loadSummary(UUID::random())), std::nullopt);

  await(store->deleteSummary(full.conversationID));
  await(store->deleteSummary(UUID::random()));  // nothing to delete is no failure

  // A second store on the same directory must find the row gone, which shows the deletion reached
  // the file and not just the first store's memory.
  auto reopened = ContextSummaryStore::open(directory);
  EXPECT_EQ(await(reopened->loadSummary(full.conversationID)), std::nullopt);
  EXPECT_EQ(await(reopened->loadSummary(bare.conversationID)), bare);
}

TEST_F(ContextSummaryStoreTest, AMissingFileIsCreatedEmptyAndAnUnreadableOneIsLeftAsItIs) {
  auto created = ContextSummaryStore::open(directory);
  EXPECT_EQ(await(created->loadSummary(UUID::random())), std::nullopt);
  EXPECT_EQ(modeOf(directory / ContextSummaryStore::fileName), privateFileMode);

  const fs::path garbageDirectory = directory.parent_path() / "garbage";
  fs::create_directories(garbageDirectory);
  // A real header starts with "SQLite format 3", so this 2016-byte file comes close to one without
  // being a database.
  const std::string garbage = "SQLite format 2\n" + std::string(2000, '\x01');
  // The temporary stream closes at the end of this statement, so all bytes are on file before the
  // store opens it.
  std::ofstream(garbageDirectory / ContextSummaryStore::fileName, std::ios::binary) << garbage;
  EXPECT_THROW(ContextSummaryStore::open(garbageDirectory), PersistenceError);
  EXPECT_EQ(bytesOf(garbageDirectory / ContextSummaryStore::fileName), garbage);
  // One entry means the failed open left no journal, backup or replacement beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(garbageDirectory), fs::directory_iterator()), 1);
}

}  // namespace
