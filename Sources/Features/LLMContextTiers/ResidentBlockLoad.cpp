/*
 * Loads a conversation's summary blocks, falling back to a single older summary that it converts
 * into a block. Control runs through the block store, then the summary store, then a write back to
 * the block store, and each store call has its own handler so that one failure decides just its
 * own step. The stores are held by shared pointer, which keeps them alive across the suspensions.
 */
#include "LLMContextTiers/ResidentBlockLoad.hpp"

#include <exception>
#include <utility>

#include "LLMContextStores/CompressionBlockStore.hpp"
#include "LLMContextStores/ContextSummaryStore.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"

namespace kivo::llm_context_tiers {

using llm_context_stores::CompressionBlock;
using llm_context_stores::CompressionBlockStore;
using llm_context_stores::ContextSummaryRecord;
using llm_context_stores::ContextSummaryStore;
using platform::foundation::UUID;

platform::async::Task<std::optional<std::vector<CompressionBlock>>> loadResidentBlocks(
    UUID conversationID, std::shared_ptr<CompressionBlockStore> blockStore,
    std::shared_ptr<ContextSummaryStore> summaryStore) {
  if (blockStore) {
    std::vector<CompressionBlock> stored;
    try {
      stored = co_await blockStore->loadBlocks(conversationID);
    } catch (const std::exception&) {
      stored.clear();  // an unreadable store is tried no further; the earlier summary may still serve
    }
    // An empty list and a failed load both continue to the older summary.
    if (!stored.empty()) co_return stored;
  }
  if (!summaryStore) co_return std::nullopt;

  std::optional<ContextSummaryRecord> record;
  try {
    record = co_await summaryStore->loadSummary(conversationID);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  if (!record) co_return std::nullopt;

  CompressionBlock block{
      .id = UUID::random(),
      .conversationID = conversationID,
      .tier = 1,
      .summary = record->text,
      .coveredThroughMessageID = record->coveredThroughMessageID,
      .providerID = record->providerID,
      .modelName = record->modelName,
      .estimatedTokens = provider_llm_context::LLMContextTokenEstimator::estimateTokens(record->text),
      .createdAt = record->updatedAt,
      .active = true,
      .schemaVersion = 1};
  std::vector<CompressionBlock> migrated{block};
  if (blockStore) {
    bool written = false;
    try {
      // The store gets its own copy to consume, so `migrated` stays intact for the return whether
      // or not the write succeeds.
      std::vector<CompressionBlock> toWrite{block};
      co_await blockStore->upsert(std::move(toWrite));
      written = true;
    } catch (const std::exception&) {
      written = false;  // kept in memory for this run; the earlier summary is moved again next time
    }
    // Deleting before a confirmed write could lose the summary's one stored copy.
    if (written) {
      try {
        co_await summaryStore->deleteSummary(conversationID);
      } catch (const std::exception&) {
        // A summary left behind only repeats a block that is already stored.
      }
    }
  }
  co_return migrated;
}

}  // namespace kivo::llm_context_tiers
