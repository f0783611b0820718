#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLLM/Records/MessageImage.hpp"

namespace kivo::kit_llm {

// One piece of a streamed answer, handed to the caller's callback while the stream runs.
struct LLMStreamChunk {
  std::optional<std::string> content;                 // new answer text
  std::optional<std::string> reasoningContent;        // new reasoning text
  bool isDone = false;                                // the stream has ended
  std::optional<std::string> eventTitle;              // a status line of an event without text ("Loading model…")
  std::optional<std::vector<LLMToolCall>> toolCalls;  // calls complete so far, delivered early
  std::optional<std::vector<MessageImage>> images;
  // Tool calls whose first piece arrived with this chunk. A call begun and never delivered in
  // `toolCalls` was cut off when the stream ends without its end.
  std::size_t toolCallsBegun = 0;
};

}  // namespace kivo::kit_llm
