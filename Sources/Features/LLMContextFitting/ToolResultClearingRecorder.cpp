/*
 * Reports each clearing of old tool results to a usage ledger, at most once for a given
 * conversation and newest message while that id is remembered. A recording call filters out
 * prewarms and repeats, then builds the entry and awaits the ledger's write. The remembered ids
 * are the only changing state, and forgetting them lets the same message be recorded again.
 */
#include "LLMContextFitting/ToolResultClearingRecorder.hpp"

#include <algorithm>

#include "LLMContextFitting/SaturatingArithmetic.hpp"

namespace kivo::llm_context_fitting {

using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;
using provider_llm_context::LLMAuxiliaryPurpose;
using provider_llm_context::LLMAuxiliaryUsageEntry;
using provider_llm_context::LLMContextPreparationMode;
using provider_llm_context::LLMContextPreparationRequest;

Task<void> ToolResultClearingRecorder::recordToolResultClearing(LLMContextPreparationRequest request,
                                                                UUID newestMessageID, std::int64_t estimateBefore,
                                                                std::int64_t estimateAfter, std::int64_t hardThreshold,
                                                                Date now) {
  // Keeps the recorder alive while the coroutine is suspended in the ledger's write.
  auto self = shared_from_this();
  // Must come before the insertion below, or a prewarm would use up the id and the real request
  // would go unrecorded.
  if (request.mode == LLMContextPreparationMode::prewarm) co_return;
  // The id is marked before the write is awaited, so a second call arriving meanwhile stops here.
  if (!recordedMicrocompactionSourceIDs_[request.conversationID].insert(newestMessageID).second) co_return;
  if (!ledger_) co_return;

  LLMAuxiliaryUsageEntry entry;
  entry.id = UUID::random();
  entry.conversationID = request.conversationID;
  entry.purpose = LLMAuxiliaryPurpose::microcompaction;
  entry.providerID = request.providerID();
  entry.modelName = request.modelName();
  entry.date = now;
  entry.sourceLastMessageID = newestMessageID;
  entry.clearedTokenCount = std::max<std::int64_t>(saturatingSubtract(estimateBefore, estimateAfter), 0);
  // With a hard threshold of 10000, going from 12000 to 9000 counts as avoided, but going from
  // 12000 to 10000 does not.
  entry.avoidedCompaction = estimateBefore >= hardThreshold && estimateAfter < hardThreshold;
  auto recording = ledger_->record(std::move(entry));
  co_await std::move(recording);
}

void ToolResultClearingRecorder::forgetConversation(UUID conversationID) {
  recordedMicrocompactionSourceIDs_.erase(conversationID);
}

void ToolResultClearingRecorder::reset() { recordedMicrocompactionSourceIDs_.clear(); }

}  // namespace kivo::llm_context_fitting
