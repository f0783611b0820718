/*
 * Chunks pass through fold, which updates the running state in a fixed order: error, counts and
 * stop reason, text, tool calls, then the done flag. apply is fold plus the awaited delivery of
 * the text piece. Each tool call lives in a map under its stream index, while a separate list
 * holds the order of arrival and byte totals feed the bound check. makeResponse copies from this
 * state without changing it, so it belongs after the last fold.
 */
#include "PluginLLMProviderOpenCode/GoStreamingAccumulator.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/ToolCallArgumentsBound.hpp"

namespace kivo::plugin_llm_provider_open_code {

namespace {

using kit_llm::LLMStreamChunk;
using kit_llm::StreamChunk;
using platform::async::Task;

// A count replaces the earlier one and is not added to it: 10 followed by 25 leaves 25, and a
// chunk without the count leaves 25 standing.
void copyIfPresent(std::optional<std::int64_t>& field, const std::optional<std::int64_t>& value) {
  if (value) field = value;
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The index after `index`; the largest stays where it is rather than overflowing.
std::int64_t following(std::int64_t index) {
  return index == std::numeric_limits<std::int64_t>::max() ? index : index + 1;
}

}  // namespace

Task<bool> GoStreamingAccumulator::apply(StreamChunk chunk, const ChunkHandler& onChunk) {
  std::optional<LLMStreamChunk> piece;
  // An empty handler turns collecting off, so no piece is made and the empty function is never
  // called.
  const bool more = fold(chunk, static_cast<bool>(onChunk), piece);
  if (piece) {
    Task<void> delivery = onChunk(std::move(*piece));
    co_await std::move(delivery);
  }
  co_return more;
}

bool GoStreamingAccumulator::fold(StreamChunk& chunk, bool collect, std::optional<LLMStreamChunk>& piece) {
  piece.reset();
  if (failure) return false;
  // Checked before anything is copied, so counts or text that come with an error are dropped. The
  // first failure stays, because later chunks are turned away above.
  if (chunk.error) {
    failure = std::make_exception_ptr(kit_llm::VendorAPIError::requestFailed(*chunk.error));
    return false;
  }
  copyIfPresent(inputTokens, chunk.inputTokens);
  copyIfPresent(outputTokens, chunk.outputTokens);
  copyIfPresent(cachedInputTokens, chunk.cachedInputTokens);
  copyIfPresent(cacheWriteInputTokens, chunk.cacheWriteInputTokens);
  copyIfPresent(cacheTotalInputTokens, chunk.cacheTotalInputTokens);
  if (chunk.responseID) responseID = chunk.responseID;
  if (chunk.stopReason) {
    stopReason = chunk.stopReason;
    // No return here: text or tool calls carried by the same chunk are still folded below.
    finished = true;
  }

  if (nonEmpty(chunk.content)) {
    const bool reasoning = chunk.eventType == kit_llm::StreamEventType::thinkingDelta;
    (reasoning ? reasoningContent : content) += *chunk.content;
    // The total has already taken its copy, so the text can be moved out. Moving it before the
    // append would lose it from the total.
    if (collect) {
      piece.emplace();
      (reasoning ? piece->reasoningContent : piece->content) = std::move(chunk.content);
    }
  }

  if (chunk.toolCalls && !chunk.toolCalls->empty()) {
    for (const kit_llm::LLMToolCall& call : *chunk.toolCalls) {
      std::int64_t index = 0;
      if (chunk.toolCallIndex) {
        index = *chunk.toolCallIndex;
      } else if (!toolCallOrder.empty()) {
        // A whole call without an index opens a new entry: two such calls in a fresh accumulator
        // get 0 and 1.
        index = following(toolCallOrder.back());
      }
      upsertToolCall(index, call);
    }
  } else if (nonEmpty(chunk.partialJson)) {
    std::int64_t index = 0;
    if (chunk.toolCallIndex) {
      index = *chunk.toolCallIndex;
    } else if (!toolCallOrder.empty()) {
      // A fragment without an index continues the call seen last, unlike a whole call, which
      // starts the next one.
      index = toolCallOrder.back();
    }
    appendArguments(index, *chunk.partialJson);
  }

  if (chunk.isDone) {
    finished = true;
    return false;
  }
  return true;
}

void GoStreamingAccumulator::remember(std::int64_t index) {
  if (std::find(toolCallOrder.begin(), toolCallOrder.end(), index) == toolCallOrder.end()) {
    toolCallOrder.push_back(index);
  }
}

void GoStreamingAccumulator::appendWithinBound(kit_llm::LLMToolCall& call, const std::string& fragment,
                                               std::int64_t index) {
  // Without the clearing, "{}" followed by {"a":1} would join into {}{"a":1}, which is not valid
  // JSON. The two placeholder bytes were counted as kept, so they are given back.
  if (call.arguments == "{}") {
    call.arguments.clear();
    keptArgumentBytes -= 2;
  }
  kit_llm::appendToolCallArgumentsWithinBound(call.arguments, fragment, index, omittedArgumentBytes, keptArgumentBytes);
}

void GoStreamingAccumulator::upsertToolCall(std::int64_t index, const kit_llm::LLMToolCall& call) {
  const auto existing = toolCalls.find(index);
  if (existing == toolCalls.end()) {
    // The entry starts with empty arguments so that the first text also goes through the bound
    // check and is counted.
    kit_llm::LLMToolCall& added = toolCalls.emplace(index, kit_llm::LLMToolCall{call.id, call.name, {}}).first->second;
    remember(index);
    kit_llm::appendToolCallArgumentsWithinBound(added.arguments, call.arguments, index, omittedArgumentBytes,
                                                keptArgumentBytes);
    return;
  }
  kit_llm::LLMToolCall& stored = existing->second;
  // The first non-empty id and name win; later values never overwrite them.
  if (stored.id.empty()) stored.id = call.id;
  if (stored.name.empty()) stored.name = call.name;
  appendWithinBound(stored, call.arguments, index);
}

void GoStreamingAccumulator::appendArguments(std::int64_t index, const std::string& fragment) {
  const auto existing = toolCalls.find(index);
  if (existing == toolCalls.end()) {
    // The fragment came before its call. A later whole call at the same index fills in the id and
    // name.
    upsertToolCall(index, kit_llm::LLMToolCall{"", "", fragment});
    return;
  }
  appendWithinBound(existing->second, fragment, index);
}

kit_llm::LLMResponse GoStreamingAccumulator::makeResponse(const std::string& model) const {
  // Tested before `finished`, so a stream that failed reports its own error even if a stop reason
  // had arrived.
  if (failure) std::rethrow_exception(failure);
  if (!finished) throw kit_llm::VendorAPIError::incompleteStream();

  kit_llm::LLMResponse response;
  response.content = content;
  response.model = model;
  if (!toolCallOrder.empty()) {
    std::vector<kit_llm::LLMToolCall> calls;
    calls.reserve(toolCallOrder.size());
    for (const std::int64_t index : toolCallOrder) {
      // The lookup finds its entry because upsertToolCall adds the index to the map and the order
      // list together.
      calls.push_back(toolCalls.at(index));
      if (const auto omitted = omittedArgumentBytes.find(index); omitted != omittedArgumentBytes.end()) {
        calls.back().arguments = kit_llm::LLMToolCall::omittedArguments(omitted->second);
      }
    }
    response.toolCalls = std::move(calls);
  }
  if (!reasoningContent.empty()) response.reasoningContent = reasoningContent;
  response.inputTokenCount = inputTokens;
  response.outputTokenCount = outputTokens;
  response.cachedInputTokenCount = cachedInputTokens;
  response.cacheWriteInputTokenCount = cacheWriteInputTokens;
  response.cacheTotalInputTokenCount = cacheTotalInputTokens;
  response.responseID = responseID;
  response.stopReason = stopReason;
  // Runs last so that it checks the final arguments, including those replaced for omitted calls.
  response.validateToolCallArguments();
  return response;
}

}  // namespace kivo::plugin_llm_provider_open_code
