#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ProviderMessage/Message.hpp"

namespace kivo::provider_llm_context {

// The system's one token heuristic, without a tokenizer. Pure; callable from any thread.
struct LLMContextTokenEstimator {
  LLMContextTokenEstimator() = delete;

  // max(1, ceil(UTF-8 bytes / 3)); the empty text counts 1.
  static std::int64_t estimateTokens(std::string_view text);
  // 12 + the message text + the reasoning when present + for each tool call its name, its
  // arguments and 12. The text of a user message with file attachments is the prompt text those
  // attachments render to (without copying anything to disk); otherwise it is the content.
  static std::int64_t estimateTokens(const provider_message::Message& message);
  // The sum over the list; 0 for none.
  static std::int64_t estimateTokens(const std::vector<provider_message::Message>& messages);
};

}  // namespace kivo::provider_llm_context
