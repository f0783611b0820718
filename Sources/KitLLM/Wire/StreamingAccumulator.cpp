#include "KitLLM/Wire/StreamingAccumulator.hpp"

#include <limits>
#include <utility>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm {

namespace {

using platform::async::Task;

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Only a text that starts with "{" and ends with "}" (white space aside) can be a JSON object; the
// check spares a full parse of every unfinished arguments text while its fragments stream in.
bool mayBeJSONObject(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || text[first] != '{') return false;
  std::size_t last = text.size();
  while (last > first && isWhitespace(text[last - 1])) --last;
  return text[last - 1] == '}';
}

// The index after `index`; the largest index stays where it is rather than overflowing.
std::int64_t nextIndex(std::int64_t index) {
  return index == std::numeric_limits<std::int64_t>::max() ? index : index + 1;
}

}  // namespace

void StreamingAccumulator::fail(std::exception_ptr error) {
  if (!failure) failure = std::move(error);
}

void StreamingAccumulator::mergeToolCall(const LLMToolCall& call, std::int64_t index) {
  auto found = toolCalls.find(index);
  if (found == toolCalls.end()) {
    toolCalls.emplace(index, call);
    toolCallOrder.push_back(index);
    return;
  }
  LLMToolCall& held = found->second;
  if (held.id.empty()) held.id = call.id;
  if (held.name.empty()) held.name = call.name;
  held.arguments += call.arguments;
}

void StreamingAccumulator::appendArguments(std::string_view fragment, std::int64_t index) {
  auto found = toolCalls.find(index);
  if (found == toolCalls.end()) {
    toolCalls.emplace(index, LLMToolCall{"", "", std::string(fragment)});
    toolCallOrder.push_back(index);
    return;
  }
  std::string& arguments = found->second.arguments;
  if (arguments == "{}") arguments.clear();
  arguments += fragment;
}

std::optional<LLMToolCall> StreamingAccumulator::completedToolCall(std::int64_t index, bool requireArgumentFragment) {
  if (completedToolCallIndices.contains(index)) return std::nullopt;
  const auto found = toolCalls.find(index);
  if (found == toolCalls.end()) return std::nullopt;
  const LLMToolCall& call = found->second;
  if (call.id.empty() || call.name.empty()) return std::nullopt;
  if (requireArgumentFragment && !argumentFragmentReceived.contains(index)) return std::nullopt;
  if (!mayBeJSONObject(call.arguments)) return std::nullopt;
  const auto parsed = platform::json::tryParse(call.arguments);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  completedToolCallIndices.insert(index);
  return call;
}

Task<bool> StreamingAccumulator::apply(StreamChunk chunk, const ChunkHandler& onChunk) {
  if (failure) co_return false;
  if (chunk.error) {
    fail(std::make_exception_ptr(VendorAPIError::requestFailed(*chunk.error)));
    co_return false;
  }

  if (chunk.inputTokens) inputTokens = chunk.inputTokens;
  if (chunk.outputTokens) outputTokens = chunk.outputTokens;
  if (chunk.cachedInputTokens) cachedInputTokens = chunk.cachedInputTokens;
  if (chunk.cacheWriteInputTokens) cacheWriteInputTokens = chunk.cacheWriteInputTokens;
  if (chunk.cacheTotalInputTokens) cacheTotalInputTokens = chunk.cacheTotalInputTokens;
  if (chunk.responseID) responseID = std::move(chunk.responseID);
  if (chunk.stopReason) {
    stopReason = std::move(chunk.stopReason);
    finished = true;
  }
  if (chunk.rawEvent) rawStreamEvents.push_back(std::move(*chunk.rawEvent));
  if (nonEmpty(chunk.redactedThinkingData)) redactedThinking.push_back({std::move(*chunk.redactedThinkingData)});
  if (chunk.redactedThinkingBlocks) {
    for (auto& data : *chunk.redactedThinkingBlocks) {
      if (!data.empty()) redactedThinking.push_back({std::move(data)});
    }
  }
  if (nonEmpty(chunk.thinkingSignature)) thinkingSignature = std::move(chunk.thinkingSignature);
  if (nonEmpty(chunk.reasoningContent)) reasoningContent += *chunk.reasoningContent;

  const auto emit = [&onChunk](LLMStreamChunk piece) -> Task<void> {
    if (onChunk) co_await onChunk(std::move(piece));
  };

  if (chunk.eventType == StreamEventType::thinkingDelta && chunk.content) {
    reasoningContent += *chunk.content;
    LLMStreamChunk piece{.reasoningContent = std::move(chunk.content)};
    co_await emit(std::move(piece));
  } else if (nonEmpty(chunk.content)) {
    content += *chunk.content;
    LLMStreamChunk piece{.content = std::move(chunk.content)};
    co_await emit(std::move(piece));
  }

  if (chunk.images && !chunk.images->empty()) {
    images.insert(images.end(), chunk.images->begin(), chunk.images->end());
    LLMStreamChunk piece{.images = std::move(chunk.images)};
    co_await emit(std::move(piece));
  }

  if (chunk.toolCalls && !chunk.toolCalls->empty()) {
    for (const LLMToolCall& call : *chunk.toolCalls) {
      const std::int64_t index = chunk.toolCallIndex     ? *chunk.toolCallIndex
                                 : toolCallOrder.empty() ? 0
                                                         : nextIndex(toolCallOrder.back());
      mergeToolCall(call, index);
      if (!call.arguments.empty() && call.arguments != "{}") argumentFragmentReceived.insert(index);
    }
  } else if (nonEmpty(chunk.partialJson)) {
    const std::int64_t index = chunk.toolCallIndex     ? *chunk.toolCallIndex
                               : toolCallOrder.empty() ? 0
                                                       : toolCallOrder.back();
    appendArguments(*chunk.partialJson, index);
    argumentFragmentReceived.insert(index);
  }

  std::vector<LLMToolCall> completed;
  if (chunk.eventType == StreamEventType::contentBlockStop && chunk.toolCallIndex) {
    if (auto call = completedToolCall(*chunk.toolCallIndex, false)) completed.push_back(std::move(*call));
  }
  for (const std::int64_t index : toolCallOrder) {
    if (completedToolCallIndices.contains(index)) continue;
    if (auto call = completedToolCall(index, true)) completed.push_back(std::move(*call));
  }
  for (LLMToolCall& call : completed) {
    std::vector<LLMToolCall> single;
    single.push_back(std::move(call));
    LLMStreamChunk piece{.toolCalls = std::move(single)};
    co_await emit(std::move(piece));
  }

  if (chunk.isDone) {
    finished = true;
    co_return false;
  }
  co_return true;
}

LLMResponse StreamingAccumulator::makeResponse(const std::string& model) const {
  if (failure) std::rethrow_exception(failure);
  if (!finished) throw VendorAPIError::incompleteStream();

  LLMResponse response;
  response.content = content;
  response.model = model;
  if (!toolCallOrder.empty()) {
    std::vector<LLMToolCall> calls;
    calls.reserve(toolCallOrder.size());
    for (const std::int64_t index : toolCallOrder) calls.push_back(toolCalls.at(index));
    response.toolCalls = std::move(calls);
  }
  if (!reasoningContent.empty()) response.reasoningContent = reasoningContent;
  response.thinkingSignature = thinkingSignature;
  if (!redactedThinking.empty()) response.redactedThinking = redactedThinking;
  response.inputTokenCount = inputTokens;
  response.outputTokenCount = outputTokens;
  response.cachedInputTokenCount = cachedInputTokens;
  response.cacheWriteInputTokenCount = cacheWriteInputTokens;
  response.cacheTotalInputTokenCount = cacheTotalInputTokens;
  response.responseID = responseID;
  response.rawStreamEventsJSON = platform::json::tryDump(platform::json::Json(rawStreamEvents));
  response.stopReason = stopReason;
  if (!images.empty()) response.images = images;
  return response;
}

}  // namespace kivo::kit_llm
