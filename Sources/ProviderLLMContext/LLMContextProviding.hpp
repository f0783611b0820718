#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::provider_llm_context {

// The token room of one request. Built from the model's window, the size of the offered tool
// schemas and the share of the window a compaction aims at: the output reserve is a fifth of the
// window within 8000…64000 (8000 without a window), the safety margin a twentieth of it but at least
// 2000 (2000 without a window), the fallback window 32000, and the ratio is kept within 0.1…1.0.
struct LLMContextBudget {
  std::optional<std::int64_t> contextWindowTokens;
  std::int64_t toolSchemaTokens = 0;
  double compactionTargetRatio = 1.0;
  std::int64_t reservedOutputTokens = 8000;
  std::int64_t safetyMarginTokens = 2000;
  std::int64_t fallbackContextWindowTokens = 32000;

  static LLMContextBudget make(std::optional<std::int64_t> contextWindowTokens, std::int64_t toolSchemaTokens,
                               double compactionTargetRatio);
};

enum class LLMContextPreparationMode { prewarm, beforeSend, emergency };

struct LLMContextPreparationRequest {
  platform::foundation::UUID conversationID;
  std::optional<kit_llm::LLMModelID> modelID;
  std::optional<std::string> fallbackProviderID;
  std::optional<std::string> fallbackModel;
  LLMContextBudget budget;
  LLMContextPreparationMode mode = LLMContextPreparationMode::beforeSend;
};

struct LLMContextPreparationResult {
  std::vector<provider_message::Message> messages;
  std::int64_t estimatedInputTokens = 0;
};

// Token estimates without a tokenizer: a text is its UTF-8 byte count divided by 3, rounded up,
// and at least 1; a message list the sum over its messages' contents (0 when empty).
struct LLMContextTokenEstimator {
  LLMContextTokenEstimator() = delete;
  static std::int64_t estimateTokens(const std::string& text);
  static std::int64_t estimateTokens(const std::vector<provider_message::Message>& messages);
};

// Bounds a conversation's history to a request's budget (compacting when needed) and learns from
// the token counts the providers report. Main actor only.
class LLMContextProviding {
 public:
  virtual ~LLMContextProviding() = default;

  virtual platform::async::Task<LLMContextPreparationResult> prepareContextForSend(
      LLMContextPreparationRequest request) = 0;
  // The input tokens a provider reported for a request prepared with `request`.
  virtual void recordActualInputTokens(std::int64_t actualTokens, const LLMContextPreparationRequest& request,
                                       std::int64_t estimatedTokens) = 0;
  // A provider refused the request as too long; the next preparation compacts.
  virtual bool noteContextLimitExceeded(const LLMContextPreparationRequest& request) = 0;
};

}  // namespace kivo::provider_llm_context
