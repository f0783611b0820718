/*
 * Checks how loadResidentBlocks chooses between two stores: stored blocks win, otherwise a summary
 * in the older store becomes one tier-1 block, and with neither the result is nullopt. The fixture
 * opens both stores over one directory, while raw connections to the same files insert the older
 * row or drop a table behind the stores' backs. The tests then load through the helper and read
 * the stores back, to see what was saved, removed or left alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "LLMContextStores/CompressionBlockStore.hpp"
#include "LLMContextStores/ContextSummaryStore.hpp"
#include "LLMContextStoresTests/StoreTestSupport.hpp"
#include "LLMContextTiers/ResidentBlockLoad.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"

namespace {

using kivo::llm_context_stores::CompressionBlock;
using kivo::llm_context_stores::CompressionBlockStore;
using kivo::llm_context_stores::ContextSummaryRecord;
using kivo::llm_context_stores::ContextSummaryStore;
using kivo::llm_context_tiers::loadResidentBlocks;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::platform::persistence::Value;
using kivo::provider_llm_context::LLMContextTokenEstimator;

class ResidentBlockLoadTest : public kivo::llm_context_stores::testing::StoreTest {
 protected:
  const UUID conversation = UUID::random();
  // Serves both as the row that seedLegacySummary inserts and as the record loadSummary must give
  // back, so a field changed here has to be bound there too. The half second in updatedAt is exact
  // in a double, so the equality checks lose nothing to rounding.
  const ContextSummaryRecord legacy{.conversationID = conversation,
                                    .text = "The user prefers tabs over spaces.",
                                    .coveredThroughMessageID = UUID::random(),
                                    .sourceLastMessageID = UUID::random(),
                                    .providerID = "deepseek",
                                    .modelName = "deepseek-chat",
                                    .sourceMessageCount = 12,
                                    .updatedAt = Date::fromTimeIntervalSinceReferenceDate(789012345.5)};

  // Both stores open while the fixture is built, before a test body inserts a row or drops a
  // table.
  std::shared_ptr<CompressionBlockStore> blockStore = CompressionBlockStore::open(directory);
  std::shared_ptr<ContextSummaryStore> summaryStore = ContextSummaryStore::open(directory);

  // The summary an earlier version left for the conversation.
  void seedLegacySummary() {
    auto connection = rawConnection(ContextSummaryStore::fileName);
    auto insert = connection.prepare(
        "INSERT INTO ZCONTEXTSUMMARYMODEL (Z_ENT, Z_OPT, ZCONVERSATIONID, ZSUMMARY, ZCOVEREDTHROUGHMESSAGEID, "
        "ZSOURCELASTMESSAGEID, ZPROVIDERID, ZMODELNAME, ZSOURCEMESSAGECOUNT, ZUPDATEDAT, ZSCHEMAVERSION) "
        "VALUES (1, 1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)");
    // The values bind by position to ?1 through ?8, so their order must follow the column list.
    // UUIDs go in as text and the date as seconds since the reference date.
    insert.bindAll({legacy.conversationID.uuidString(), legacy.text, legacy.coveredThroughMessageID.uuidString(),
                    legacy.sourceLastMessageID.uuidString(), Value(legacy.providerID), Value(legacy.modelName),
                    Value(legacy.sourceMessageCount), Value(legacy.updatedAt.timeIntervalSinceReferenceDate())});
    insert.run();
  }

  // With its table gone, a query by the store fails instead of finding no rows, which is the case
  // the tests want to tell apart. The table name is joined into the text because SQL parameters
  // cannot stand for identifiers.
  void breakStore(const std::string& fileName, const std::string& table) {
    rawConnection(fileName).execute("DROP TABLE " + table);
  }

  // A null pointer for either store plays the part of a store that is not available.
  std::optional<std::vector<CompressionBlock>> load(std::shared_ptr<CompressionBlockStore> blocks,
                                                    std::shared_ptr<ContextSummaryStore> summaries) {
    return await(loadResidentBlocks(conversation, std::move(blocks), std::move(summaries)));
  }

  // The one block a migration of `legacy` makes, up to its new id.
  void expectMigrated(const std::optional<std::vector<CompressionBlock>>& blocks) {
    // These two checks guard the front() calls below, which need a block to exist.
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 1u);
    // The id is taken from the result because a migration picks a new one; the other fields are
    // fixed by `legacy`. The token estimate is worked out from the text, and createdAt keeps the
    // summary's own time, not the time of the move.
    const CompressionBlock expected{.id = blocks->front().id,
                                    .conversationID = conversation,
                                    .tier = 1,
                                    .summary = legacy.text,
                                    .coveredThroughMessageID = legacy.coveredThroughMessageID,
                                    .providerID = legacy.providerID,
                                    .modelName = legacy.modelName,
                                    .estimatedTokens = LLMContextTokenEstimator::estimateTokens(legacy.text),
                                    .createdAt = legacy.updatedAt,
                                    .active = true,
                                    .schemaVersion = 1};
    EXPECT_EQ(blocks->front(), expected);
  }
};

TEST_F(ResidentBlockLoadTest, StoredBlocksAreTheListAndTheEarlierSummaryIsLeftAlone) {
  seedLegacySummary();
  CompressionBlock stored{.id = UUID::random(),
                          .conversationID = conversation,
                          .summary = "stored",
                          .coveredThroughMessageID = UUID::random(),
                          .createdAt = Date::fromTimeIntervalSinceReferenceDate(5)};
  auto folded = stored;
  // A new id makes this a second block instead of a repeat of the first.
  folded.id = UUID::random();
  folded.active = false;
  std::vector<CompressionBlock> both{stored, folded};
  await(blockStore->upsert(both));

  const auto blocks = load(blockStore, summaryStore);
  ASSERT_TRUE(blocks);
  // Two, not one: the inactive block is returned as well, so the load does not filter by `active`.
  EXPECT_EQ(blocks->size(), 2u);
  EXPECT_EQ(await(summaryStore->loadSummary(conversation)), legacy);
}

TEST_F(ResidentBlockLoadTest, AnEarlierSummaryBecomesOneTierOneBlockAndGoesOnceStored) {
  seedLegacySummary();
  const auto blocks = load(blockStore, summaryStore);
  expectMigrated(blocks);
  // The comparison includes the id, so the block handed back is the very one that was saved.
  EXPECT_EQ(await(blockStore->loadBlocks(conversation)), *blocks);
  EXPECT_EQ(await(summaryStore->loadSummary(conversation)), std::nullopt);
  // The next load finds the stored block.
  EXPECT_EQ(load(blockStore, summaryStore), blocks);
}

TEST_F(ResidentBlockLoadTest, AnUnsavedMoveServesFromMemoryAndKeepsTheEarlierSummary) {
  seedLegacySummary();
  // Without a block store.
  expectMigrated(load(nullptr, summaryStore));
  // Nothing could be saved, so the older row is still the only lasting copy of the text and must
  // stay.
  EXPECT_EQ(await(summaryStore->loadSummary(conversation)), legacy);

  // With a block store that can neither load nor write.
  breakStore(CompressionBlockStore::fileName, "ZCOMPRESSIONBLOCKMODEL");
  // A failed block load counts as having no blocks, so the summary is still used; the failed write
  // then keeps it from being removed.
  expectMigrated(load(blockStore, summaryStore));
  EXPECT_EQ(await(summaryStore->loadSummary(conversation)), legacy);
}

TEST_F(ResidentBlockLoadTest, WithoutBlocksOrAReadableSummaryTheListStaysAsItIs) {
  // The answer is nullopt, not an empty list, so a caller can tell "nothing to put in place" from
  // a list of blocks.
  EXPECT_EQ(load(blockStore, summaryStore), std::nullopt);
  EXPECT_EQ(load(blockStore, nullptr), std::nullopt);
  EXPECT_EQ(load(nullptr, nullptr), std::nullopt);
  seedLegacySummary();
  breakStore(ContextSummaryStore::fileName, "ZCONTEXTSUMMARYMODEL");
  EXPECT_EQ(load(blockStore, summaryStore), std::nullopt);
  // The unreadable summary must not leave a block behind in the other store.
  EXPECT_TRUE(await(blockStore->loadBlocks(conversation)).empty());
}

}  // namespace
