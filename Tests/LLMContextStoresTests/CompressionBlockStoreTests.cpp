/*
 * Tests CompressionBlockStore against real SQLite files, and its lineage walk on blocks in memory.
 * The fixture makes blocks and opens stores on one directory, so data written through one store
 * can be read through another, which shows that it reached the file. Raw connections go round the
 * store to look at stored text, count rows, or plant a trigger or a broken value. The lineage
 * tests need no file: they pass a list of blocks and a starting id to expandedSourceMessageIDs,
 * and check which messages come back and in what order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LLMContextStores/CompressionBlock.hpp"
#include "LLMContextStores/CompressionBlockStore.hpp"
#include "LLMContextStoresTests/StoreTestSupport.hpp"
#include "Platform/Persistence/PersistenceError.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::llm_context_stores::CompressionBlock;
using kivo::llm_context_stores::CompressionBlockStore;
using kivo::llm_context_stores::decodeIDList;
using kivo::llm_context_stores::encodeIDList;
using kivo::llm_context_stores::testing::privateDirectoryMode;
using kivo::llm_context_stores::testing::privateFileMode;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::platform::persistence::PersistenceError;
using kivo::platform::persistence::Value;

using Blocks = std::vector<CompressionBlock>;
using IDs = std::vector<UUID>;

class CompressionBlockStoreTest : public kivo::llm_context_stores::testing::StoreTest {
 protected:
  UUID conversation = UUID::random();

  // Opens another store on the same directory; an earlier one that a test still holds stays open
  // beside it.
  std::shared_ptr<CompressionBlockStore> reopen() { return CompressionBlockStore::open(directory); }

  // createdAt decides the block's place in loadBlocks, so tests give distinct times to blocks
  // whose order they check. Fields not set here keep the defaults of CompressionBlock.
  CompressionBlock block(double createdAt, std::int64_t tier = 1) const {
    CompressionBlock made;
    made.id = UUID::random();
    made.conversationID = conversation;
    made.tier = tier;
    made.summary = "summary at " + std::to_string(createdAt);
    made.coveredThroughMessageID = UUID::random();
    made.estimatedTokens = 7;
    made.createdAt = Date::fromTimeIntervalSinceReferenceDate(createdAt);
    return made;
  }

  // One column of the block's row, as the file holds it.
  Value storedColumn(const UUID& blockID, const std::string& column) {
    auto connection = rawConnection(CompressionBlockStore::fileName);
    // A column name cannot be a bound parameter in SQL, so it is joined into the text; pass
    // literals only. The id is bound as usual.
    auto statement = connection.prepare("SELECT " + column + " FROM ZCOMPRESSIONBLOCKMODEL WHERE ZID = ?1");
    statement.bind(1, Value(blockID.uuidString()));
    return statement.step() ? statement.column(0) : Value();
  }

  // Counts the rows of all conversations, so it also shows a row that loadBlocks would not return
  // for the conversation asked about. -1 means the count was not read as an integer.
  std::int64_t rowCount() {
    auto connection = rawConnection(CompressionBlockStore::fileName);
    auto statement = connection.prepare("SELECT COUNT(*) FROM ZCOMPRESSIONBLOCKMODEL");
    statement.step();
    return statement.column(0).integer().value_or(-1);
  }
};

TEST_F(CompressionBlockStoreTest, BlocksComeBackWholeOldestFirstInactiveIncludedAfterARestart) {
  auto first = block(100);
  first.sourceMessageIDs = {UUID::random(), UUID::random()};
  first.providerID = "anthropic";
  first.modelName = "utility";
  first.active = false;
  auto second = block(200);
  second.sourceMessageIDs = {UUID::random()};
  second.active = false;
  auto upper = block(300, 2);
  upper.sourceBlockIDs = {first.id, second.id};
  upper.schemaVersion = 3;
  // The earliest block of all, so it would come first in the result if loading did not filter by
  // conversation.
  auto elsewhere = block(50);
  elsewhere.conversationID = UUID::random();

  // Handed over out of order, so the order checked below cannot come from insertion. The temporary
  // store lives until the end of this statement, which is after await() has finished the task.
  await(reopen()->upsert({upper, elsewhere, second, first}));

  auto store = reopen();
  EXPECT_EQ(await(store->loadBlocks(conversation)), (Blocks{first, second, upper}));
  EXPECT_EQ(await(store->loadBlocks(elsewhere.conversationID)), (Blocks{elsewhere}));
  EXPECT_TRUE(await(store->loadBlocks(UUID::random())).empty());
}

TEST_F(CompressionBlockStoreTest, UpsertOverwritesByIdKeepsTheStoredConversationAndTheLaterOfTwins) {
  auto store = reopen();
  const auto original = block(100);
  await(store->upsert({original}));

  auto moved = original;  // same id, offered under another conversation
  moved.conversationID = UUID::random();
  moved.summary = "rewritten";
  moved.active = false;
  moved.providerID = "p";
  auto twinEarly = block(200);
  auto twinLate = twinEarly;
  twinLate.summary = "later twin";
  await(store->upsert({moved, twinEarly, twinLate}));

  // Every field follows the new version except the conversation, which stays as first stored.
  // Nothing may turn up under the offered conversation, and the two ids leave two rows.
  auto expectedMoved = moved;
  expectedMoved.conversationID = conversation;
  EXPECT_EQ(await(store->loadBlocks(conversation)), (Blocks{expectedMoved, twinLate}));
  EXPECT_TRUE(await(store->loadBlocks(moved.conversationID)).empty());
  EXPECT_EQ(rowCount(), 2);
}

TEST_F(CompressionBlockStoreTest, AFailingUpsertWritesNothingOfTheCall) {
  auto store = reopen();
  const auto stored = block(100);
  await(store->upsert({stored}));
  // The trigger makes SQLite refuse one chosen row. RAISE(ABORT) undoes only the statement that
  // fired it and leaves earlier changes of an open transaction in place, so the store has to roll
  // those back itself.
  rawConnection(CompressionBlockStore::fileName)
      .execute(
          "CREATE TRIGGER refuse BEFORE INSERT ON ZCOMPRESSIONBLOCKMODEL WHEN NEW.ZSUMMARY = 'refused' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  auto changed = stored;
  changed.active = false;
  auto refused = block(300);
  refused.summary = "refused";
  // The refused block is last, after an update and a valid insert, so there is earlier work in the
  // call to undo.
  EXPECT_THROW(await(store->upsert({changed, block(200), refused})), PersistenceError);

  EXPECT_EQ(await(store->loadBlocks(conversation)), (Blocks{stored}));
  await(store->upsert({changed}));  // the failed call left nothing pending
  EXPECT_EQ(await(store->loadBlocks(conversation)), (Blocks{changed}));
}

TEST_F(CompressionBlockStoreTest, IdListsAreStoredAsCompactUpperCaseJsonAndReadLeniently) {
  auto store = reopen();
  auto withIDs = block(100);
  // The first id is parsed from lower case on purpose: the stored text below must have it in upper
  // case.
  withIDs.sourceMessageIDs = {*UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), UUID::random()};
  const auto empty = block(200, 2);
  await(store->upsert({withIDs, empty}));

  EXPECT_EQ(storedColumn(withIDs.id, "ZSOURCEMESSAGEIDSJSON").text(),
            "[\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"" + withIDs.sourceMessageIDs[1].uuidString() + "\"]");
  EXPECT_EQ(storedColumn(empty.id, "ZSOURCEMESSAGEIDSJSON").text(), "[]");
  EXPECT_EQ(storedColumn(empty.id, "ZSOURCEBLOCKIDSJSON").text(), "[]");

  // A row with unreadable id-list text still loads, with that list empty.
  {
    // The enclosing braces close this connection before the store reads the row again.
    auto connection = rawConnection(CompressionBlockStore::fileName);
    auto statement = connection.prepare("UPDATE ZCOMPRESSIONBLOCKMODEL SET ZSOURCEMESSAGEIDSJSON = ?1 WHERE ZID = ?2");
    statement.bind(1, Value("not json")).bind(2, Value(withIDs.id.uuidString())).run();
  }
  auto expected = withIDs;
  expected.sourceMessageIDs.clear();
  EXPECT_EQ(await(store->loadBlocks(conversation)), (Blocks{expected, empty}));

  const auto id = UUID::random();
  // Decoding takes either letter case and keeps repeated ids, but one bad element empties the
  // whole list: a valid id followed by \"nope\" or 1 gives nothing. An id in braces and an
  // unclosed array are refused too. The lower-case row builds its hyphens by hand; the offsets 8,
  // 13, 18 and 23 count those already inserted, so the last falls after 20 hex digits plus three
  // hyphens.
  const struct {
    std::string text;
    IDs ids;
  } cases[] = {
      {encodeIDList({id, id}), {id, id}},
      {"[\"" + id.lowercaseHex().insert(8, "-").insert(13, "-").insert(18, "-").insert(23, "-") + "\"]", {id}},
      {" [ ] ", {}},
      {"", {}},
      {"{}", {}},
      {"\"" + id.uuidString() + "\"", {}},
      {"[\"" + id.uuidString() + "\",\"nope\"]", {}},
      {"[\"" + id.uuidString() + "\",1]", {}},
      {"[\"{" + id.uuidString() + "}\"]", {}},
      {"[\"" + id.uuidString() + "\"", {}},
  };
  for (const auto& [text, ids] : cases) EXPECT_EQ(decodeIDList(text), ids) << text;
}

TEST_F(CompressionBlockStoreTest, DeletingAConversationRemovesOnlyItsRows) {
  auto store = reopen();
  auto kept = block(100);
  kept.conversationID = UUID::random();
  // The two blocks to delete have different tiers, so deletion must go by conversation alone.
  await(store->upsert({block(1), block(2, 2), kept}));

  await(store->deleteBlocks(conversation));
  await(store->deleteBlocks(UUID::random()));  // nothing to delete is no failure

  // New stores do the reading, so the result comes from the file and not from something `store`
  // might hold.
  EXPECT_TRUE(await(reopen()->loadBlocks(conversation)).empty());
  EXPECT_EQ(await(reopen()->loadBlocks(kept.conversationID)), (Blocks{kept}));
}

TEST_F(CompressionBlockStoreTest, TheFileIsPrivateAndAnUnreadableOneIsLeftAsItIs) {
  await(reopen()->upsert({block(1)}));
  EXPECT_EQ(modeOf(directory), privateDirectoryMode);
  EXPECT_EQ(modeOf(directory / CompressionBlockStore::fileName), privateFileMode);
  // SQLite normally removes the write-ahead log when the last connection closes, so its mode is
  // checked only if it is still there.
  if (fs::exists(directory / "compression-blocks.sqlite-wal")) {
    EXPECT_EQ(modeOf(directory / "compression-blocks.sqlite-wal"), privateFileMode);
  }

  const fs::path garbageDirectory = directory.parent_path() / "garbage";
  fs::create_directories(garbageDirectory);
  // Long enough to hold a database header but without the text every SQLite file starts with, so
  // it cannot be taken for a new, empty database.
  const std::string garbage(4096, '\x5a');
  std::ofstream(garbageDirectory / CompressionBlockStore::fileName, std::ios::binary) << garbage;
  // A try block instead of EXPECT_THROW, so that the error itself can be asked whether it means
  // corruption.
  try {
    CompressionBlockStore::open(garbageDirectory);
    ADD_FAILURE() << "a file that is not a database opened";
  } catch (const PersistenceError& error) {
    EXPECT_TRUE(error.isCorruption()) << error.what();
  }
  EXPECT_EQ(bytesOf(garbageDirectory / CompressionBlockStore::fileName), garbage);
  EXPECT_EQ(std::distance(fs::directory_iterator(garbageDirectory), fs::directory_iterator()), 1)
      << "nothing moved aside or rebuilt";

  // A plain file stands where a parent directory is needed. That is reported as a
  // filesystem_error, not as a PersistenceError, so callers have to expect both kinds from open().
  const fs::path notADirectory = directory.parent_path() / "plain-file";
  std::ofstream(notADirectory) << "x";
  EXPECT_THROW(CompressionBlockStore::open(notADirectory / "plugin"), fs::filesystem_error);
}

// The lineage walk over a small family of blocks: two tier-1 blocks sharing a message under a
// tier-2 block, a tier-3 block over it and a block missing from the list, and a cycle.
TEST(CompressionBlockLineage, FollowsSourceBlocksDepthFirstListingEachMessageOnceAndEnds) {
  const IDs m{UUID::random(), UUID::random(), UUID::random(), UUID::random(), UUID::random()};
  auto make = [](std::int64_t tier, IDs messages, IDs sources) {
    CompressionBlock made;
    made.id = UUID::random();
    made.tier = tier;
    made.sourceMessageIDs = std::move(messages);
    made.sourceBlockIDs = std::move(sources);
    return made;
  };
  const auto a = make(1, {m[0], m[1]}, {});
  const auto b = make(1, {m[1], m[2]}, {});
  auto twinOfB = make(1, {m[4]}, {});
  twinOfB.id = b.id;  // a later block with the same id does not count
  const UUID missing = UUID::random();
  // The walk from here takes b first, giving m[1] and m[2], finds nothing for the missing id, then
  // takes a, which adds m[0]; its m[1] is already listed. m[3] stays out because this block has
  // sources.
  const auto upper = make(2, {m[3]}, {b.id, missing, a.id});  // its own messages are not consulted
  const auto top = make(3, {}, {upper.id, a.id});
  auto loopX = make(2, {}, {});
  auto loopY = make(2, {}, {loopX.id});
  // Set only now because loopY's id had to exist first. The block names loopY, which points back
  // to it, and also itself; only `a` between them leads to messages, so both starting points give
  // m[0] and m[1].
  loopX.sourceBlockIDs = {loopY.id, a.id, loopX.id};
  // b comes before its twin, and the first block with an id is the one used, so m[4] appears in no
  // expected list.
  const Blocks family{top, upper, a, b, twinOfB, loopX, loopY};

  const struct {
    UUID start;
    IDs expected;
  } cases[] = {
      {a.id, {m[0], m[1]}},
      {b.id, {m[1], m[2]}},
      {upper.id, {m[1], m[2], m[0]}},
      {top.id, {m[1], m[2], m[0]}},
      {loopX.id, {m[0], m[1]}},
      {loopY.id, {m[0], m[1]}},
      {missing, {}},
  };
  for (const auto& [start, expected] : cases) {
    EXPECT_EQ(CompressionBlockStore::expandedSourceMessageIDs(start, family), expected);
  }
}

TEST(CompressionBlockLineage, AVeryLongChainOfTiersEnds) {
  // Deep enough that a walk by recursion would run out of stack.
  Blocks chain(200000);
  // Writes the index into the id, lowest byte first: 258 becomes 2, 1 and then zeros. The ids must
  // be distinct, because a repeated one would lead back to an earlier block and cut the chain
  // short.
  for (std::size_t index = 0; index < chain.size(); ++index) {
    UUID::Storage bytes{};
    for (std::size_t byte = 0; byte < sizeof(index); ++byte) bytes[byte] = std::byte((index >> (8 * byte)) & 0xFF);
    chain[index].id = UUID(bytes);
  }
  // The last block gets no sources, so its own message counts and is the single one the walk can
  // find.
  chain.back().sourceMessageIDs = {UUID::random()};
  // Stops one short of the end, since each block points to the next one. Writing index + 1 on the
  // left avoids the unsigned wrap that size() - 1 has for an empty list.
  for (std::size_t index = 0; index + 1 < chain.size(); ++index) {
    chain[index].tier = 2;
    chain[index].sourceBlockIDs = {chain[index + 1].id};
  }
  // Reaching this message takes 199999 steps from the front, so an equal result shows that the
  // walk went through the whole chain.
  EXPECT_EQ(CompressionBlockStore::expandedSourceMessageIDs(chain.front().id, chain), chain.back().sourceMessageIDs);
}

}  // namespace
