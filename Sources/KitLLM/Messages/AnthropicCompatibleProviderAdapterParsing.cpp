// The incoming side of the messages format: non-streamed answers and stream events.

#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Messages/AnthropicCompatibleResponse.hpp"
#include "KitLLM/Wire/WireJson.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm {

namespace {

namespace pj = platform::json;
using nlohmann::json;
using wire::firstPresent;
using wire::integerMember;
using wire::nestedIntegerMember;
using wire::objectMember;
using wire::textMember;

using Count = std::optional<std::int64_t>;

constexpr std::size_t maxQuotedEventCharacters = 500;

// The cache counts of one "usage" object; a cache write without a cache read reads as 0 cached.
void applyCacheCounts(StreamChunk& chunk, const json* usage) {
  const Count cacheRead = AnthropicCompatibleProviderAdapter::cacheReadInputTokens(usage);
  chunk.cacheWriteInputTokens = AnthropicCompatibleProviderAdapter::cacheWriteInputTokens(usage);
  chunk.cachedInputTokens = cacheRead ? cacheRead : (chunk.cacheWriteInputTokens ? Count(0) : std::nullopt);
  chunk.cacheTotalInputTokens =
      ResponseTokenUsage::cacheTotal(chunk.inputTokens, chunk.cachedInputTokens, chunk.cacheWriteInputTokens);
}

AnthropicCompatibleProviderAdapter::ParsedResponse parseAnswer(
    const AnthropicCompatibleResponse& response,
    const std::optional<AnthropicCompatibleProviderAdapter::ReverseMap>& reverseMap) {
  AnthropicCompatibleProviderAdapter::ParsedResponse parsed;
  std::vector<LLMToolCall> toolCalls;
  std::string reasoning;
  for (const auto& block : response.content) {
    if (block.type == "text") {
      if (block.text) parsed.content += *block.text;
    } else if (block.type == "thinking") {
      if (block.thinking) reasoning += *block.thinking;
      if (block.signature && !block.signature->empty()) parsed.thinkingSignature = block.signature;
    } else if (block.type == "redacted_thinking") {
      if (block.data && !block.data->empty()) parsed.redactedThinking.push_back(LLMRedactedThinkingBlock{*block.data});
    } else if (block.type == "tool_use") {
      if (!block.id || !block.name || !block.input) continue;
      std::string name = *block.name;
      if (reverseMap) {
        if (const auto mapped = reverseMap->find(name); mapped != reverseMap->end()) name = mapped->second;
      }
      toolCalls.push_back(LLMToolCall{*block.id, std::move(name), pj::dump(*block.input)});
    }
  }
  if (!toolCalls.empty()) parsed.toolCalls = std::move(toolCalls);
  if (!reasoning.empty()) parsed.reasoningContent = std::move(reasoning);
  parsed.responseID = response.id;
  parsed.stopReason = response.stopReason;

  if (response.usage) {
    const auto& usage = *response.usage;
    parsed.inputTokens = usage.inputTokens;
    parsed.outputTokens = usage.outputTokens;
    parsed.cacheWriteInputTokens = usage.cacheCreationInputTokens;
    parsed.cachedInputTokens = usage.cacheReadInputTokens ? usage.cacheReadInputTokens
                                                          : (usage.cacheCreationInputTokens ? Count(0) : std::nullopt);
    parsed.cacheTotalInputTokens =
        ResponseTokenUsage::cacheTotal(parsed.inputTokens, parsed.cachedInputTokens, parsed.cacheWriteInputTokens);
  }
  parsed.tokenUsage = ResponseTokenUsage::counts(response.usage ? &*response.usage : nullptr, true);
  return parsed;
}

// Throws apiError for an error body; nothing for a body that is not an answer.
std::optional<AnthropicCompatibleProviderAdapter::ParsedResponse> parseWholeBody(std::string_view text) {
  const auto body = pj::tryParse(text);
  if (!body) return std::nullopt;
  std::optional<AnthropicCompatibleErrorResponse> errorBody;
  try {
    errorBody = AnthropicCompatibleErrorResponse::decode(*body);
  } catch (const pj::JsonError&) {
  }
  if (errorBody) throw AnthropicCompatibleProviderError::apiError(errorBody->error.message);
  try {
    return parseAnswer(AnthropicCompatibleResponse::decode(*body), std::nullopt);
  } catch (const pj::JsonError&) {
    return std::nullopt;
  }
}

struct FramedEvent {
  std::optional<std::string> name;
  std::optional<std::string> data;
};

// "event:" names the event (the last one wins); "data:" lines join with line feeds. Lines are
// tested as they stand, so indented fields are ignored.
FramedEvent frame(std::string_view text) {
  FramedEvent event;
  std::string data;
  bool anyData = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.starts_with("event:")) {
      event.name = platform::unicode::trimWhitespaceAndNewlines(line.substr(6));
    } else if (line.starts_with("data:")) {
      if (anyData) data += '\n';
      data += platform::unicode::trimWhitespaceAndNewlines(line.substr(5));
      anyData = true;
    }
    start = end + 1;
  }
  if (anyData && !data.empty()) event.data = std::move(data);
  return event;
}

std::string quotedEvent(std::string_view text) {
  if (platform::unicode::graphemeCount(text) <= maxQuotedEventCharacters) return std::string(text);
  return platform::unicode::graphemePrefix(text, maxQuotedEventCharacters) + "...";
}

StreamChunk contentBlockStart(const json* object) {
  StreamChunk chunk;
  chunk.eventType = StreamEventType::contentBlockStart;
  const json* block = objectMember(object, "content_block");
  const std::string* type = textMember(block, "type");
  if (type == nullptr) return chunk;
  if (*type == "tool_use") {
    const std::string* id = textMember(block, "id");
    const std::string* name = textMember(block, "name");
    if (id != nullptr && name != nullptr) {
      chunk.toolCalls = std::vector<LLMToolCall>{LLMToolCall{*id, *name, "{}"}};
      chunk.toolCallIndex = integerMember(object, "index");
    }
  } else if (*type == "redacted_thinking") {
    chunk.redactedThinkingData = wire::optionalText(block, "data");
  } else if (*type == "text") {
    if (const std::string* text = textMember(block, "text"); text != nullptr && !text->empty()) chunk.content = *text;
  }
  return chunk;
}

// The delta's own "type" is not consulted: its keys are probed in this order, and the first that
// holds a text decides.
StreamChunk contentBlockDelta(const json* object) {
  struct TextKey {
    std::string_view key;
    StreamEventType type;
  };
  static constexpr TextKey textKeys[] = {{"thinking_delta", StreamEventType::thinkingDelta},
                                         {"thinking", StreamEventType::thinkingDelta},
                                         {"text", StreamEventType::textDelta},
                                         {"text_delta", StreamEventType::textDelta}};
  StreamChunk chunk;
  const json* delta = objectMember(object, "delta");
  for (const TextKey& textKey : textKeys) {
    if (const std::string* text = textMember(delta, textKey.key)) {
      chunk.content = *text;
      chunk.eventType = textKey.type;
      return chunk;
    }
  }
  if (const std::string* partial = textMember(delta, "partial_json")) {
    chunk.partialJson = *partial;
    chunk.toolCallIndex = integerMember(object, "index");
    chunk.eventType = StreamEventType::inputJsonDelta;
  } else if (wire::member(delta, "signature") != nullptr) {
    chunk.eventType = StreamEventType::signatureDelta;
    if (const std::string* signature = textMember(delta, "signature"); signature != nullptr && !signature->empty()) {
      chunk.thinkingSignature = *signature;
    }
  } else {
    chunk.eventType = StreamEventType::contentBlockDelta;
  }
  return chunk;
}

}  // namespace

Count AnthropicCompatibleProviderAdapter::cacheWriteInputTokens(const json* usage) {
  return firstPresent({integerMember(usage, "cache_creation_input_tokens"),
                       integerMember(usage, "cache_write_input_tokens"),
                       nestedIntegerMember(usage, "prompt_tokens_details", "cache_creation_input_tokens"),
                       nestedIntegerMember(usage, "input_tokens_details", "cache_write_tokens")});
}

Count AnthropicCompatibleProviderAdapter::cacheReadInputTokens(const json* usage) {
  return firstPresent({integerMember(usage, "cache_read_input_tokens"), integerMember(usage, "cached_tokens"),
                       nestedIntegerMember(usage, "prompt_tokens_details", "cached_tokens"),
                       nestedIntegerMember(usage, "input_tokens_details", "cached_tokens")});
}

AnthropicCompatibleProviderAdapter::ParsedResponse AnthropicCompatibleProviderAdapter::parseResponse(
    platform::foundation::ByteView data, const std::optional<ReverseMap>& reverseMap) const {
  const std::string_view text = platform::foundation::asText(data);
  std::optional<json> body;
  try {
    body = pj::parse(text);
    const auto errorBody = AnthropicCompatibleErrorResponse::decode(*body);
    throw AnthropicCompatibleProviderError::apiError(errorBody.error.message);
  } catch (const pj::JsonError&) {
    // Not an error body: read it as an answer (a syntax error surfaces below).
  }
  if (!body) body = pj::parse(text);
  return parseAnswer(AnthropicCompatibleResponse::decode(*body), reverseMap);
}

std::optional<StreamChunk> AnthropicCompatibleProviderAdapter::parseStreamChunk(
    platform::foundation::ByteView data) const {
  const std::string_view text = platform::foundation::asText(data);
  if (!platform::unicode::isValidUTF8(text)) return std::nullopt;

  // A whole non-streamed answer sent in place of a stream.
  const std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(text);
  if (trimmed.starts_with("{") && text.find("event:") == std::string_view::npos &&
      text.find("data:") == std::string_view::npos) {
    if (auto answer = parseWholeBody(text);
        answer && (!answer->content.empty() || answer->toolCalls || !answer->redactedThinking.empty())) {
      StreamChunk chunk;
      chunk.isDone = true;
      chunk.eventType = StreamEventType::textDelta;
      if (!answer->content.empty()) chunk.content = std::move(answer->content);
      chunk.toolCalls = std::move(answer->toolCalls);
      chunk.inputTokens = answer->inputTokens;
      chunk.outputTokens = answer->outputTokens;
      chunk.cachedInputTokens = answer->cachedInputTokens;
      chunk.cacheWriteInputTokens = answer->cacheWriteInputTokens;
      chunk.cacheTotalInputTokens = answer->cacheTotalInputTokens;
      chunk.responseID = std::move(answer->responseID);
      chunk.stopReason = std::move(answer->stopReason);
      chunk.thinkingSignature = std::move(answer->thinkingSignature);
      chunk.reasoningContent = std::move(answer->reasoningContent);
      if (!answer->redactedThinking.empty()) {
        std::vector<std::string> blocks;
        for (auto& block : answer->redactedThinking) blocks.push_back(std::move(block.data));
        chunk.redactedThinkingBlocks = std::move(blocks);
      }
      chunk.rawEvent = std::string(text);
      return chunk;
    }
  }

  const FramedEvent event = frame(text);
  if (!event.data) return std::nullopt;

  StreamChunk chunk;
  chunk.rawEvent = std::string(text);
  if (*event.data == "[DONE]") {
    chunk.isDone = true;
    chunk.eventType = StreamEventType::messageStop;
    return chunk;
  }

  json parsed;
  try {
    parsed = pj::parse(*event.data);
    if (!parsed.is_object() && !parsed.is_array()) {
      throw pj::JsonError(pj::JsonError::Kind::syntax, "the top-level value is neither an object nor an array");
    }
  } catch (const pj::JsonError& error) {
    // The parser's message may quote a byte cut out of a multi-byte character: repair it, so that
    // the error text stays valid UTF-8 wherever it is written later.
    chunk.error = "解析失败: " + platform::unicode::repairUTF8(error.what()) + "\n原始响应: " + quotedEvent(text);
    chunk.eventType = StreamEventType::unknown;
    return chunk;
  }
  if (parsed.is_array()) return std::nullopt;
  const json* object = &parsed;

  std::string type = "unknown";
  if (event.name) {
    type = *event.name;
  } else if (const std::string* declared = textMember(object, "type")) {
    type = *declared;
  }

  if (const std::string* message = textMember(objectMember(object, "error"), "message")) {
    chunk.error = *message;
    chunk.eventType = StreamEventType::unknown;
    return chunk;
  }

  if (type == "ping") {
    chunk.eventType = StreamEventType::ping;
  } else if (type == "message_start") {
    chunk.eventType = StreamEventType::messageStart;
    const json* message = objectMember(object, "message");
    chunk.responseID = wire::optionalText(message, "id");
    const json* usage = objectMember(message, "usage");
    chunk.inputTokens = integerMember(usage, "input_tokens");
    applyCacheCounts(chunk, usage);
  } else if (type == "message_delta") {
    chunk.eventType = StreamEventType::messageDelta;
    chunk.stopReason = wire::optionalText(objectMember(object, "delta"), "stop_reason");
    if (!chunk.stopReason) chunk.stopReason = wire::optionalText(object, "stop_reason");
    const json* usage = objectMember(object, "usage");
    chunk.inputTokens = integerMember(usage, "input_tokens");
    chunk.outputTokens = integerMember(usage, "output_tokens");
    applyCacheCounts(chunk, usage);
  } else if (type == "message_stop") {
    chunk.isDone = true;
    chunk.eventType = StreamEventType::messageStop;
  } else if (type == "content_block_start") {
    StreamChunk start = contentBlockStart(object);
    start.rawEvent = std::move(chunk.rawEvent);
    return start;
  } else if (type == "content_block_delta") {
    StreamChunk delta = contentBlockDelta(object);
    delta.rawEvent = std::move(chunk.rawEvent);
    return delta;
  } else if (type == "content_block_stop") {
    chunk.eventType = StreamEventType::contentBlockStop;
    chunk.toolCallIndex = integerMember(object, "index");
  } else {
    chunk.eventType = StreamEventType::unknown;
  }
  return chunk;
}

}  // namespace kivo::kit_llm
