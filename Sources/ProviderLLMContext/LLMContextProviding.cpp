#include "ProviderLLMContext/LLMContextProviding.hpp"

#include <algorithm>

namespace kivo::provider_llm_context {

LLMContextBudget LLMContextBudget::make(std::optional<std::int64_t> contextWindowTokens, std::int64_t toolSchemaTokens,
                                        double compactionTargetRatio) {
  LLMContextBudget budget;
  budget.contextWindowTokens = contextWindowTokens;
  budget.toolSchemaTokens = toolSchemaTokens;
  budget.compactionTargetRatio = std::clamp(compactionTargetRatio, 0.1, 1.0);
  if (contextWindowTokens) {
    budget.reservedOutputTokens = std::clamp<std::int64_t>(*contextWindowTokens / 5, 8000, 64000);
    budget.safetyMarginTokens = std::max<std::int64_t>(*contextWindowTokens / 20, 2000);
  }
  return budget;
}

std::int64_t LLMContextTokenEstimator::estimateTokens(const std::string& text) {
  const auto bytes = static_cast<std::int64_t>(text.size());
  return std::max<std::int64_t>(1, (bytes + 2) / 3);
}

std::int64_t LLMContextTokenEstimator::estimateTokens(const std::vector<provider_message::Message>& messages) {
  std::int64_t total = 0;
  for (const auto& message : messages) total += estimateTokens(message.content);
  return total;
}

}  // namespace kivo::provider_llm_context
