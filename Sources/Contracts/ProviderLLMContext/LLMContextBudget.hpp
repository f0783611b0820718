#pragma once

#include <cstdint>
#include <optional>

namespace kivo::provider_llm_context {

// How much of a model's context window a request's history may fill. The derived amounts are
// computed on every read:
//   effective window = max(4096, the model's window, else the fallback window)
//   input limit      = max(1024, effective window - reserved output - tool schemas - safety margin)
//   compaction target = max(1024, ratio * input limit, truncated toward zero)
// Equal when all six fields are.
struct LLMContextBudget {
  // The sizing every caller uses: the answer keeps window/5 held between 8000 and 64000 (8000 below
  // a window of 40005 or without one), the safety margin window/20 from a window of 40020 on (else
  // 2000), the fallback window is 32000; negative tool-schema tokens count 0 and the ratio is held
  // between 0.1 and 1.0. The window is kept as given.
  LLMContextBudget(std::optional<std::int64_t> contextWindowTokens, std::int64_t toolSchemaTokens,
                   double compactionTargetRatio);
  // Every amount given: negative amounts count 0, a fallback window below 4097 becomes 4096 and the
  // ratio is held between 0.1 and 1.0.
  LLMContextBudget(std::optional<std::int64_t> contextWindowTokens, std::int64_t reservedOutputTokens,
                   std::int64_t toolSchemaTokens, std::int64_t safetyMarginTokens,
                   std::int64_t fallbackContextWindowTokens, double compactionTargetRatio);

  std::optional<std::int64_t> contextWindowTokens;
  std::int64_t reservedOutputTokens;
  std::int64_t toolSchemaTokens;
  std::int64_t safetyMarginTokens;
  std::int64_t fallbackContextWindowTokens;
  double compactionTargetRatio;

  std::int64_t effectiveContextWindowTokens() const;
  std::int64_t inputTokenLimit() const;
  bool usesFallbackWindow() const { return !contextWindowTokens.has_value(); }
  std::int64_t compactionTargetTokens() const;

  friend bool operator==(const LLMContextBudget&, const LLMContextBudget&) = default;
};

}  // namespace kivo::provider_llm_context
