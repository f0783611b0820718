/*
 * Turns a model's window size into token amounts for a request. The constructors clamp their
 * inputs once, and the three derived amounts build on each other at each read: the window feeds
 * the input limit, which feeds the compaction target. The fields are public, so a later assignment
 * bypasses the clamping but shows up in the next read.
 */
#include "ProviderLLMContext/LLMContextBudget.hpp"

#include <algorithm>

namespace kivo::provider_llm_context {

namespace {

double clampedRatio(double ratio) {
  if (ratio <= 0.1) return 0.1;
  if (ratio > 1.0) return 1.0;
  return ratio;
}

}  // namespace

LLMContextBudget::LLMContextBudget(std::optional<std::int64_t> contextWindowTokens, std::int64_t toolSchemaTokens,
                                   double compactionTargetRatio)
    : contextWindowTokens(contextWindowTokens),
      reservedOutputTokens(8000),
      toolSchemaTokens(std::max<std::int64_t>(0, toolSchemaTokens)),
      safetyMarginTokens(2000),
      fallbackContextWindowTokens(32000),
      compactionTargetRatio(clampedRatio(compactionTargetRatio)) {
  if (!contextWindowTokens) return;
  const std::int64_t window = *contextWindowTokens;
  // The bounds sit where integer division first leaves the limits: 320005 / 5 is 64001, just over
  // the cap, and 40005 / 5 is 8001, just over the default of 8000.
  if (window >= 320005) {
    reservedOutputTokens = 64000;
  } else if (window >= 40005) {
    reservedOutputTokens = window / 5;
  }
  // 40020 / 20 is 2001, the first result above the default of 2000.
  if (window >= 40020) safetyMarginTokens = window / 20;
}

LLMContextBudget::LLMContextBudget(std::optional<std::int64_t> contextWindowTokens, std::int64_t reservedOutputTokens,
                                   std::int64_t toolSchemaTokens, std::int64_t safetyMarginTokens,
                                   std::int64_t fallbackContextWindowTokens, double compactionTargetRatio)
    : contextWindowTokens(contextWindowTokens),
      reservedOutputTokens(std::max<std::int64_t>(0, reservedOutputTokens)),
      toolSchemaTokens(std::max<std::int64_t>(0, toolSchemaTokens)),
      safetyMarginTokens(std::max<std::int64_t>(0, safetyMarginTokens)),
      fallbackContextWindowTokens(fallbackContextWindowTokens < 4097 ? 4096 : fallbackContextWindowTokens),
      compactionTargetRatio(clampedRatio(compactionTargetRatio)) {}

std::int64_t LLMContextBudget::effectiveContextWindowTokens() const {
  return std::max<std::int64_t>(4096, contextWindowTokens.value_or(fallbackContextWindowTokens));
}

std::int64_t LLMContextBudget::inputTokenLimit() const {
  // A window of 200000 with 3000 schema tokens gives 200000 - 40000 - 3000 - 10000 = 147000. A
  // window of 4096 would go negative after the 8000 reserve, so 1024 is returned.
  return std::max<std::int64_t>(
      1024, effectiveContextWindowTokens() - reservedOutputTokens - toolSchemaTokens - safetyMarginTokens);
}

std::int64_t LLMContextBudget::compactionTargetTokens() const {
  const double target = compactionTargetRatio * static_cast<double>(inputTokenLimit());
  return std::max<std::int64_t>(1024, static_cast<std::int64_t>(target));
}

}  // namespace kivo::provider_llm_context
