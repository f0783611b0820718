#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KitLLM/Provider/LLMStreamingProviding.hpp"
#include "KitLLM/Records/LLMRedactedThinkingBlock.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLLM/Records/MessageImage.hpp"
#include "KitLLM/Wire/StreamChunk.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kit_llm {

// Folds the chunks of one streamed answer into its state, passes the visible pieces (text,
// reasoning, images, the start of each tool call and each completed tool call) to the caller while
// they arrive, and finally makes the response. One accumulator serves one request. It has no lock:
// the stream hands it one chunk at a time.
//
// What a hostile or confused answer can make it hold is bounded: a tool call keeps at most
// LLMToolCall::maximumArgumentBytes of arguments and all calls together at most
// LLMToolCall::maximumAnswerArgumentBytes (a call past either keeps none and ends with
// LLMToolCall::omittedArguments), and the raw events kept stop at maximumRawEventBytes. A chunk
// costs the same however many tool calls came before it.
class StreamingAccumulator {
 public:
  using ChunkHandler = LLMStreamingProviding::ChunkHandler;

  // Raw event text kept for the response (as JSON string bodies); later events are only counted.
  static constexpr std::size_t maximumRawEventBytes = 4 * 1024 * 1024;

  std::string content;
  std::string reasoningContent;
  std::optional<std::string> thinkingSignature;  // the last non-empty one
  std::vector<LLMRedactedThinkingBlock> redactedThinking;
  std::unordered_map<std::int64_t, LLMToolCall> toolCalls;  // by stream index
  std::vector<std::int64_t> toolCallOrder;                  // indices in the order first seen
  std::optional<std::int64_t> inputTokens;
  std::optional<std::int64_t> outputTokens;
  std::optional<std::int64_t> cachedInputTokens;
  std::optional<std::int64_t> cacheWriteInputTokens;
  std::optional<std::int64_t> cacheTotalInputTokens;
  std::optional<std::string> responseID;
  // A piece of the raw events: `size` bytes written of `capacity` (written in place, with no bytes
  // set before they are written).
  struct RawEventsPiece {
    std::shared_ptr<char[]> bytes;  // handed to the response as they stand
    std::size_t size = 0;
    std::size_t capacity = 0;

    std::string_view text() const { return {bytes.get(), size}; }
  };

  // The raw events so far as they came, each its size (a std::size_t as the machine stores it) and
  // its bytes, in pieces of a few dozen KiB: an event is copied once as it arrives, no large buffer
  // is grown while an answer streams in, and the response of a spent accumulator keeps the pieces
  // themselves. They are escaped into the body of a JSON array of strings, as the JSON library
  // writes it, only where the response's array text is made (LLMRawStreamEvents::text), which is
  // also where maximumRawEventBytes is applied to the escaped bytes; an event that would pass it
  // even unescaped is only counted here.
  std::vector<RawEventsPiece> rawStreamEventPieces;
  std::size_t rawStreamEventCount = 0;
  // The least the kept events take escaped: their bytes, quotes and commas.
  std::size_t rawStreamEventBytes = 0;
  std::size_t droppedRawStreamEvents = 0;  // past maximumRawEventBytes already
  std::optional<std::string> stopReason;
  std::vector<MessageImage> images;
  bool finished = false;       // a stop reason or a done chunk arrived
  std::exception_ptr failure;  // the first failure; from then on every chunk is refused
  std::unordered_set<std::int64_t> argumentFragmentReceived;
  std::unordered_set<std::int64_t> completedToolCallIndices;
  // The calls whose arguments passed LLMToolCall::maximumArgumentBytes (or, with the calls before
  // them, LLMToolCall::maximumAnswerArgumentBytes), with the bytes received; and the argument bytes
  // all other calls hold.
  std::unordered_map<std::int64_t, std::size_t> omittedArgumentBytes;
  std::size_t keptArgumentBytes = 0;
  // Where each index stands in toolCallOrder, and the indices the chunk being folded touched.
  std::unordered_map<std::int64_t, std::size_t> toolCallPositions;
  std::vector<std::int64_t> touchedToolCalls;

  std::vector<LLMStreamChunk> pending;  // pieces `fold` emitted that are not handed over yet

  // Folds one chunk, awaiting `onChunk` (which may be empty) for every piece it emits. Answers
  // whether reading is to go on: false after a done chunk or once a failure is stored. Never throws;
  // an error chunk becomes `failure` (VendorAPIError::requestFailed with its text).
  platform::async::Task<bool> apply(StreamChunk chunk, const ChunkHandler& onChunk);

  // What `apply` does without awaiting: the pieces go to `pending` (emptied first; only when
  // `collect` is set), for the caller to hand to its handler in order before the next fold. Takes
  // what it keeps out of `chunk`. A caller that already runs as a task spares a task per chunk.
  bool fold(StreamChunk& chunk, bool collect);
  // `fold` for a chunk whose raw event text is `rawEvent` (in place of the chunk's own).
  bool fold(StreamChunk& chunk, bool collect, std::string_view rawEvent);
  // `fold` for the chunk `delta` stands for, whose raw event text is `rawEvent`, without the chunk.
  bool fold(const StreamTextDelta& delta, bool collect, std::string_view rawEvent);
  // The same for a stream whose raw events are not kept (the chat-completions format's).
  bool fold(const StreamTextDelta& delta, bool collect);

  // Adds one raw event to those the response's array holds.
  void addRawEvent(std::string_view text);

  // Stores the first failure; a later one is ignored.
  void fail(std::exception_ptr error);

  // Merges a call into the one at `index`: an empty id or name takes the new one, arguments append.
  void mergeToolCall(const LLMToolCall& call, std::int64_t index);
  // Appends an arguments fragment to the call at `index`, replacing a "{}" placeholder.
  void appendArguments(std::string_view fragment, std::int64_t index);
  // The call at `index` when it has an id, a name and arguments that form a JSON object (and, when
  // `requireArgumentFragment` is set, a real fragment arrived for it); it is then marked as handed
  // over, so each call is returned at most once.
  std::optional<LLMToolCall> completedToolCall(std::int64_t index, bool requireArgumentFragment);

  // Throws the stored failure, or VendorAPIError::incompleteStream when the stream never signalled
  // its end; otherwise the response for `model`.
  LLMResponse makeResponse(const std::string& model) const&;
  // The same for an accumulator that is done with: the texts, calls and images are moved into the
  // response rather than copied.
  LLMResponse makeResponse(const std::string& model) &&;

 private:
  // The two `fold`s of a text delta, made apart so that the raw event's check costs neither.
  template <bool keepsRawEvent>
  bool foldTextDelta(const StreamTextDelta& delta, bool collect, std::string_view rawEvent);
  // A new call at `index`, placed last in toolCallOrder.
  LLMToolCall& addToolCall(std::int64_t index, LLMToolCall call);
  // Appends to the arguments of the call at `index` within the bound, or counts what is dropped.
  void appendWithinBound(LLMToolCall& call, std::string_view fragment, std::int64_t index);
};

}  // namespace kivo::kit_llm
