#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Async/Task.hpp"
#include "ProviderLLMContext/LLMContextPreparation.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::provider_llm_context {

// How every producer of a model request keeps a conversation's history inside the model's context
// window. Before each model call the producer asks for the bounded history of one request; after a
// context-limit rejection it reports the request, and it may then send once more. Implemented by
// reference types held as std::shared_ptr; nothing here throws.
class LLMContextProviding {
 public:
  virtual ~LLMContextProviding() = default;

  // 1. The history a full preparation of the request gives (an implementation may also keep the
  //    request for background work).
  virtual platform::async::Task<std::vector<provider_message::Message>> prepareContext(
      LLMContextPreparationRequest request) = 0;
  // 2. The history bounded for this one request, with its figures. Default: prepareContext's
  //    messages wrapped as the passthrough does (see passthroughResult).
  virtual platform::async::Task<LLMContextPreparationResult> prepareContextForSend(
      LLMContextPreparationRequest request);
  // 3. Feedback after a response: the input tokens the provider reported for a request and the
  //    estimate the caller made for it.
  virtual void recordActualInputTokens(std::int64_t actualInputTokens, const LLMContextPreparationRequest& request,
                                       std::int64_t estimatedTokens) = 0;
  // 4. The provider refused the request for exceeding its context: the next preparation of that
  //    conversation is to be bounded more tightly. Sending again is the caller's decision.
  virtual void noteContextLimitExceeded(const LLMContextPreparationRequest& request) = 0;

  // The messages unchanged, estimated with LLMContextTokenEstimator against the budget's input
  // limit: `fallback` when the budget has no window of its own, else `estimated`; nothing compacted
  // and no fallback route taken.
  static LLMContextPreparationResult passthroughResult(std::vector<provider_message::Message> messages,
                                                       const LLMContextPreparationRequest& request);
};

}  // namespace kivo::provider_llm_context
