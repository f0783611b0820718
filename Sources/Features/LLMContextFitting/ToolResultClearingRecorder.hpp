#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"
#include "ProviderLLMContext/LLMContextPreparation.hpp"

namespace kivo::llm_context_fitting {

// Writes one usage entry per conversation and newest message for the clearing of old tool
// results, so that the context views can show what clearing saved. The recorded message ids live in
// memory only: after a restart an unchanged history is recorded once more. Main actor; made with
// std::make_shared only.
class ToolResultClearingRecorder final : public std::enable_shared_from_this<ToolResultClearingRecorder> {
 public:
  // Without a ledger nothing is written, but the ids are still remembered.
  explicit ToolResultClearingRecorder(std::shared_ptr<provider_llm_context::LLMAuxiliaryUsageProviding> ledger)
      : ledger_(std::move(ledger)) {}

  // After a clearing for a request that is sent (not a prewarm): unless the newest message of the
  // conversation was already recorded, records a clearing entry with the provider and model of the
  // request, the tokens saved (the two calibrated estimates' difference, at least 0) and whether it
  // brought the estimate from the hard threshold or above to below it.
  platform::async::Task<void> recordToolResultClearing(provider_llm_context::LLMContextPreparationRequest request,
                                                       platform::foundation::UUID newestMessageID,
                                                       std::int64_t estimateBefore, std::int64_t estimateAfter,
                                                       std::int64_t hardThreshold, platform::foundation::Date now);

  // The conversation's recorded ids go (the conversation was deleted or forgotten).
  void forgetConversation(platform::foundation::UUID conversationID);
  // Every recorded id goes.
  void reset();

 private:
  const std::shared_ptr<provider_llm_context::LLMAuxiliaryUsageProviding> ledger_;
  std::map<platform::foundation::UUID, std::set<platform::foundation::UUID>> recordedMicrocompactionSourceIDs_;
};

}  // namespace kivo::llm_context_fitting
