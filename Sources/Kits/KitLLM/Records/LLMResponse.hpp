#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMRawStreamEvents.hpp"
#include "KitLLM/Records/LLMRedactedThinkingBlock.hpp"
#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLLM/Records/MessageImage.hpp"

namespace kivo::kit_llm {

// The complete answer of a model. Compared field by field.
struct LLMResponse {
  std::string content;  // empty when the answer holds only tool calls
  std::optional<std::string> model;
  std::optional<std::vector<LLMToolCall>> toolCalls;
  std::optional<std::string> reasoningContent;
  std::optional<std::string> thinkingSignature;
  std::optional<std::vector<LLMRedactedThinkingBlock>> redactedThinking;
  std::optional<std::int64_t> inputTokenCount;
  std::optional<std::int64_t> outputTokenCount;
  std::optional<std::int64_t> cachedInputTokenCount;
  std::optional<std::int64_t> cacheWriteInputTokenCount;
  std::optional<std::int64_t> cacheTotalInputTokenCount;  // input tokens including cached ones
  std::optional<std::string> responseID;
  std::optional<std::string> rawResponseJSON;             // a non-streamed answer's body as received
  std::optional<LLMRawStreamEvents> rawStreamEventsJSON;  // a streamed answer's event texts as one JSON array
  std::optional<std::string> stopReason;
  std::optional<std::vector<MessageImage>> images;

  // Checks every tool call in order and throws LLMToolCallValidationError for the first whose
  // arguments are not a JSON object; no calls pass.
  void validateToolCallArguments() const {
    if (!toolCalls) return;
    for (const auto& call : *toolCalls) call.validateArguments();
  }

  friend bool operator==(const LLMResponse&, const LLMResponse&) = default;
};

}  // namespace kivo::kit_llm
