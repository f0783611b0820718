#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "KitLLM/Provider/LLMStreamingProviding.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLLM/Wire/StreamChunk.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::plugin_llm_provider_open_code {

// Folds the chunks of one Go stream, whatever its wire format, into one answer. Only text and
// reasoning deltas go to the caller while the stream runs; tool calls, counts, the response id and
// the stop reason arrive with the response. A stop reason marks the stream finished without
// stopping it (counts that follow are still taken); a done chunk stops it; an error chunk fails it
// and every later chunk is refused. One accumulator belongs to one stream, whose handler feeds it
// one chunk at a time, so it has no lock.
//
// Tool-call arguments are bounded as the kit's accumulator bounds them
// (appendToolCallArgumentsWithinBound): a call past LLMToolCall::maximumArgumentBytes, or past
// LLMToolCall::maximumAnswerArgumentBytes with the calls before it, keeps none and ends with
// LLMToolCall::omittedArguments.
class GoStreamingAccumulator {
 public:
  using ChunkHandler = kit_llm::LLMStreamingProviding::ChunkHandler;

  std::string content;
  std::string reasoningContent;
  std::map<std::int64_t, kit_llm::LLMToolCall> toolCalls;  // by stream index
  std::vector<std::int64_t> toolCallOrder;                 // indices in the order first seen, each once
  // The calls whose arguments passed a bound, with the bytes received; the bytes the others hold.
  std::unordered_map<std::int64_t, std::size_t> omittedArgumentBytes;
  std::size_t keptArgumentBytes = 0;
  std::optional<std::int64_t> inputTokens;
  std::optional<std::int64_t> outputTokens;
  std::optional<std::int64_t> cachedInputTokens;
  std::optional<std::int64_t> cacheWriteInputTokens;
  std::optional<std::int64_t> cacheTotalInputTokens;
  std::optional<std::string> responseID;
  std::optional<std::string> stopReason;
  bool finished = false;
  std::exception_ptr failure;

  // Folds one chunk, awaiting `onChunk` (which may be empty) for its text or reasoning delta.
  // Answers whether reading is to go on. Never throws.
  platform::async::Task<bool> apply(kit_llm::StreamChunk chunk, const ChunkHandler& onChunk);

  // What `apply` does without awaiting: the text or reasoning delta is left in `piece` (only when
  // `collect` is set; emptied first) for the caller to hand to its handler before the next fold.
  // Takes what it keeps out of `chunk`. A caller that already runs as a task spares a task per chunk.
  bool fold(kit_llm::StreamChunk& chunk, bool collect, std::optional<kit_llm::LLMStreamChunk>& piece);

  // A whole call at `index`: into an existing entry the empty id and name are filled and the
  // arguments appended (replacing a "{}" placeholder); otherwise stored as it is.
  void upsertToolCall(std::int64_t index, const kit_llm::LLMToolCall& call);
  // An arguments fragment for the call at `index` ("{}" counting as empty); a call with empty id and
  // name when there is none yet.
  void appendArguments(std::int64_t index, const std::string& fragment);

  // The stored failure; VendorAPIError::incompleteStream when the stream never finished; otherwise
  // the response, after its tool calls' arguments were checked (LLMToolCallValidationError).
  kit_llm::LLMResponse makeResponse(const std::string& model) const;

 private:
  void remember(std::int64_t index);
  // Appends to the arguments of `call` at `index` within the bounds, a "{}" placeholder replaced.
  void appendWithinBound(kit_llm::LLMToolCall& call, const std::string& fragment, std::int64_t index);
};

}  // namespace kivo::plugin_llm_provider_open_code
