#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLLM/Records/MessageImage.hpp"
#include "KitLLM/Wire/StreamEventType.hpp"

namespace kivo::kit_llm {

// One adapter-level event of a streamed answer. The stream parsers of both formats make them; the
// base cloud provider's accumulator folds them into the final response. Every field but `isDone` is
// absent unless a parser sets it.
struct StreamChunk {
  std::optional<std::string> content;  // answer (or, for thinkingDelta, reasoning) text delta
  bool isDone = false;
  std::optional<std::vector<LLMToolCall>> toolCalls;
  std::optional<std::string> error;
  std::optional<int> errorStatusCode;      // the HTTP status the in-stream error stands for, when it names one
  std::optional<std::string> partialJson;  // a fragment of a tool call's JSON arguments
  std::optional<std::int64_t> toolCallIndex;
  std::optional<StreamEventType> eventType;
  std::optional<std::string> rawEvent;
  std::optional<std::string> rawStreamPayload;
  std::optional<std::int64_t> inputTokens;
  std::optional<std::int64_t> outputTokens;
  std::optional<std::int64_t> cachedInputTokens;
  std::optional<std::int64_t> cacheWriteInputTokens;
  std::optional<std::int64_t> cacheTotalInputTokens;
  std::optional<std::string> responseID;
  std::optional<std::string> stopReason;
  std::optional<std::string> redactedThinkingData;
  std::optional<std::string> thinkingSignature;
  std::optional<std::string> reasoningContent;
  std::optional<std::vector<std::string>> redactedThinkingBlocks;
  std::optional<std::vector<MessageImage>> images;

  // A copy that takes `responseID` only when the chunk has none: an existing id is never replaced
  // and an absent argument never clears one.
  StreamChunk withResponseID(const std::optional<std::string>& responseID) const;
  StreamChunk withRawStreamPayload(std::optional<std::string> rawStreamPayload) const;
  StreamChunk withToolCalls(std::optional<std::vector<LLMToolCall>> toolCalls) const;

  friend bool operator==(const StreamChunk&, const StreamChunk&) = default;
};

// A text or reasoning delta, an event whose chunk would hold nothing but its text (`content`), its
// type (textDelta or thinkingDelta) and, in the chat-completions format, the response's id, handed
// on without that chunk. `text` and `responseID` are views into what the parser read, valid until
// the parser reads the next event on its thread.
struct StreamTextDelta {
  std::string_view text;
  bool reasoning = false;
  std::optional<std::string_view> responseID;

  // Gives the empty `chunk` the text, type and response id of the chunk this delta stands for.
  void fill(StreamChunk& chunk) const {
    chunk.content.emplace(text);
    chunk.eventType = reasoning ? StreamEventType::thinkingDelta : StreamEventType::textDelta;
    if (responseID) chunk.responseID.emplace(*responseID);
  }
  // The chunk it stands for.
  StreamChunk chunk() const {
    StreamChunk made;
    fill(made);
    return made;
  }
};

}  // namespace kivo::kit_llm
