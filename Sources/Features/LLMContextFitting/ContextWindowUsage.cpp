#include "LLMContextFitting/ContextWindowUsage.hpp"

#include <algorithm>

namespace kivo::llm_context_fitting {

using provider_llm_context::LLMContextBudget;
using provider_llm_context::LLMContextPreparationRequest;

namespace {

// floor(share × amount) for a share below 1: never beyond the amount, so never out of range.
std::int64_t shareOf(double share, std::int64_t amount) {
  return static_cast<std::int64_t>(share * static_cast<double>(amount));
}

bool sameModel(const LLMContextPreparationRequest& a, const LLMContextPreparationRequest& b) {
  return a.providerID() == b.providerID() && a.modelName() == b.modelName();
}

}  // namespace

std::int64_t contextSoftThreshold(std::int64_t inputTokenLimit) {
  return std::max<std::int64_t>(shareOf(0.7, inputTokenLimit), 1024);
}

std::int64_t contextHardThreshold(std::int64_t inputTokenLimit) {
  return std::max<std::int64_t>(shareOf(0.85, inputTokenLimit), contextSoftThreshold(inputTokenLimit) + 1);
}

ContextWindowUsageSnapshot ContextWindowUsageSnapshot::windowFields(const LLMContextBudget& budget) {
  return ContextWindowUsageSnapshot{.contextWindowTokens = budget.contextWindowTokens,
                                    .effectiveContextWindowTokens = budget.effectiveContextWindowTokens(),
                                    .inputTokenLimit = budget.inputTokenLimit(),
                                    .estimatedInputTokens = std::nullopt,
                                    .usesFallbackWindow = budget.usesFallbackWindow()};
}

std::optional<LLMContextPreparationRequest> usageSnapshotRequest(
    const LLMContextPreparationRequest& defaultRequest,
    const std::optional<LLMContextPreparationRequest>& lastPreparationRequest) {
  const auto& chosen = lastPreparationRequest && sameModel(*lastPreparationRequest, defaultRequest)
                           ? *lastPreparationRequest
                           : defaultRequest;
  if (!chosen.modelID && !chosen.fallbackProviderID && !chosen.fallbackModel) return std::nullopt;
  return chosen;
}

}  // namespace kivo::llm_context_fitting
