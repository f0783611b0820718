#pragma once

#include <cstdint>
#include <optional>

#include "ProviderLLMContext/LLMContextBudget.hpp"
#include "ProviderLLMContext/LLMContextPreparation.hpp"

namespace kivo::llm_context_fitting {

// From this estimate (calibrated) on, a history is due for a background summary refresh:
// max(floor(0.7 × input limit), 1024).
std::int64_t contextSoftThreshold(std::int64_t inputTokenLimit);
// From this estimate on, a history must be compacted before it is sent:
// max(floor(0.85 × input limit), soft threshold + 1).
std::int64_t contextHardThreshold(std::int64_t inputTokenLimit);

// How full the model's context window is for one conversation, as the chat bar shows it. Equal
// when all five fields are.
struct ContextWindowUsageSnapshot {
  // The model's window as the request states it; none when unknown.
  std::optional<std::int64_t> contextWindowTokens;
  // The window all limits rest on: the model's, else the fallback window; at least 4096.
  std::int64_t effectiveContextWindowTokens = 0;
  // The effective window less the reserved output, the tool schemas and the safety margin; at
  // least 1024.
  std::int64_t inputTokenLimit = 0;
  // The calibrated estimate of what a preparation would send; none without a conversation.
  std::optional<std::int64_t> estimatedInputTokens;
  bool usesFallbackWindow = false;

  // The window fields of a request's budget, without an estimate.
  static ContextWindowUsageSnapshot windowFields(const provider_llm_context::LLMContextBudget& budget);

  friend bool operator==(const ContextWindowUsageSnapshot&, const ContextWindowUsageSnapshot&) = default;
};

// The request a snapshot is taken for: the conversation's last sent request when it is for the
// same model as the default request (it carries the budget of a real send, tool schemas
// included), else the default; none when the chosen request names no model at all. Two requests
// are for the same model when their providers (the model id's, else the fallback) and their
// models (the model id's, else the fallback) are the same or both absent.
std::optional<provider_llm_context::LLMContextPreparationRequest> usageSnapshotRequest(
    const provider_llm_context::LLMContextPreparationRequest& defaultRequest,
    const std::optional<provider_llm_context::LLMContextPreparationRequest>& lastPreparationRequest);

}  // namespace kivo::llm_context_fitting
