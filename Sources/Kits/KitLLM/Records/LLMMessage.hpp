#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMRedactedThinkingBlock.hpp"
#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLLM/Records/MessageImage.hpp"
#include "KitLLM/Records/MessageRole.hpp"

namespace kivo::kit_llm {

// One message of the history sent to a model. Compared field by field.
struct LLMMessage {
  MessageRole role = MessageRole::user;
  std::string content;
  std::optional<std::vector<LLMToolCall>> toolCalls;  // an assistant message's calls, in order
  std::optional<std::string> toolCallID;              // a tool message: the call it answers
  std::optional<std::string> reasoningContent;        // reasoning of an earlier answer, sent back
  std::optional<std::string> thinkingSignature;       // that reasoning's signature
  std::optional<std::vector<LLMRedactedThinkingBlock>> redactedThinking;
  bool isError = false;  // a tool message: the call failed
  std::vector<MessageImage> images;

  friend bool operator==(const LLMMessage&, const LLMMessage&) = default;
};

}  // namespace kivo::kit_llm
