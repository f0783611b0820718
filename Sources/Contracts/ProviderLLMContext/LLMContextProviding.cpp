/*
 * Turns a bare message history into a result with figures, for implementations that supply only
 * prepareContext. The default send path awaits that history and hands it to passthroughResult,
 * which estimates it and takes the limit from the request's budget.
 */
#include "ProviderLLMContext/LLMContextProviding.hpp"

#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"

namespace kivo::provider_llm_context {

platform::async::Task<LLMContextPreparationResult> LLMContextProviding::prepareContextForSend(
    LLMContextPreparationRequest request) {
  // The request is passed as a copy, because its budget is still read after the await.
  auto preparing = prepareContext(request);
  auto messages = co_await std::move(preparing);
  co_return passthroughResult(std::move(messages), request);
}

LLMContextPreparationResult LLMContextProviding::passthroughResult(std::vector<provider_message::Message> messages,
                                                                   const LLMContextPreparationRequest& request) {
  const auto estimate = LLMContextTokenEstimator::estimateTokens(messages);
  const auto source =
      request.budget.usesFallbackWindow() ? LLMContextEstimateSource::fallback : LLMContextEstimateSource::estimated;
  return LLMContextPreparationResult{
      std::move(messages), estimate, request.budget.inputTokenLimit(), source, false, false};
}

}  // namespace kivo::provider_llm_context
