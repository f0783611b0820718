#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderLLMContext/LLMContextBudget.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::provider_llm_context {

// What a preparation is for: background work after a turn, a request about to be sent, or the
// request that follows a context-limit rejection. Raw values are the case names.
enum class LLMContextPreparationMode { prewarm, beforeSend, emergency };

// What the input figure of a result rests on: no estimate, an estimate against the model's own
// window, or one against the fallback window. Raw values are the case names.
enum class LLMContextEstimateSource { exact, estimated, fallback };

std::string_view toString(LLMContextPreparationMode mode);
std::optional<LLMContextPreparationMode> preparationModeFromString(std::string_view raw);
std::string_view toString(LLMContextEstimateSource source);
std::optional<LLMContextEstimateSource> estimateSourceFromString(std::string_view raw);

// One request for a conversation's history bounded to a model's budget. When no model id is given
// but both fallback texts are, the model id is made from them (none when either is empty); the
// fallback texts are kept in every case.
struct LLMContextPreparationRequest {
  LLMContextPreparationRequest(platform::foundation::UUID conversationID, std::optional<kit_llm::LLMModelID> modelID,
                               std::optional<std::string> fallbackProviderID, std::optional<std::string> fallbackModel,
                               LLMContextBudget budget, LLMContextPreparationMode mode);

  platform::foundation::UUID conversationID;
  std::optional<kit_llm::LLMModelID> modelID;
  std::optional<std::string> fallbackProviderID;
  std::optional<std::string> fallbackModel;
  LLMContextBudget budget;
  LLMContextPreparationMode mode;

  // The model id's parts when there is one, else the fallback texts.
  std::optional<std::string> providerID() const;
  std::optional<std::string> modelName() const;

  friend bool operator==(const LLMContextPreparationRequest&, const LLMContextPreparationRequest&) = default;
};

// The newest user message as a preparation had to cut it: its id, the bytes of its text that are
// sent and the bytes it has.
struct LLMContextShortenedPrompt {
  platform::foundation::UUID messageID;
  std::int64_t sentBytes = 0;
  std::int64_t totalBytes = 0;

  friend bool operator==(const LLMContextShortenedPrompt&, const LLMContextShortenedPrompt&) = default;
};

// The history to send for one request, with the figures it was prepared against.
struct LLMContextPreparationResult {
  std::vector<provider_message::Message> messages;
  std::int64_t estimatedInputTokens;
  std::int64_t inputTokenLimit;
  LLMContextEstimateSource estimateSource;
  bool didCompact;
  // The history was reduced by the provider's fallback route instead of by compaction.
  bool didFallback;
  // Set when the newest user message is sent cut: the user is to be told how much was left out.
  std::optional<LLMContextShortenedPrompt> shortenedPrompt = std::nullopt;

  friend bool operator==(const LLMContextPreparationResult&, const LLMContextPreparationResult&) = default;
};

}  // namespace kivo::provider_llm_context
