// The incoming side of the messages format: non-streamed answers and stream events.

#include <algorithm>

#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Messages/AnthropicCompatibleResponse.hpp"
#include "KitLLM/Wire/ByteScan.hpp"
#include "KitLLM/Wire/EventText.hpp"
#include "KitLLM/Wire/StreamEventReader.hpp"
#include "KitLLM/Wire/WireJson.hpp"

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

using Text = std::optional<std::string_view>;

struct FramedEvent {
  Text name;
  Text data;
};

// "event:" names the event (the last one wins); "data:" lines join with line feeds. Lines are
// tested as they stand, so indented fields are ignored. Views into `text`, `name` or `lines`.
FramedEvent frame(std::string_view text, std::string& name, wire::LineJoiner& lines) {
  FramedEvent event;
  std::string trimmed;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = wire::scan::findLineFeed(text, start);
    const std::string_view line = text.substr(start, end - start);
    if (wire::textStartsWith(line, "event:")) {
      event.name = wire::trimWhitespaceAndNewlines(line.substr(6), trimmed);
      if (event.name->data() == trimmed.data()) event.name = name = std::move(trimmed);
    } else if (wire::textStartsWith(line, "data:")) {
      const std::string_view data = wire::trimWhitespaceAndNewlines(line.substr(5), trimmed);
      lines.add(data, data.data() != trimmed.data());
    }
    start = end + 1;
  }
  if (const auto data = lines.result(); data && !data->empty()) event.data = data;
  return event;
}

// The members of a parsed event that its chunk is made of.
MessagesEvent eventMembers(const json* object) {
  MessagesEvent event;
  event.type = wire::textView(textMember(object, "type"));
  event.errorMessage = wire::textView(textMember(objectMember(object, "error"), "message"));
  event.errorType = wire::textView(textMember(objectMember(object, "error"), "type"));
  event.messageID = wire::textView(textMember(objectMember(object, "message"), "id"));
  event.stopReason = wire::textView(textMember(object, "stop_reason"));
  event.index = integerMember(object, "index");
  const json* delta = objectMember(object, "delta");
  event.deltaStopReason = wire::textView(textMember(delta, "stop_reason"));
  event.deltaThinkingDelta = wire::textView(textMember(delta, "thinking_delta"));
  event.deltaThinking = wire::textView(textMember(delta, "thinking"));
  event.deltaText = wire::textView(textMember(delta, "text"));
  event.deltaTextDelta = wire::textView(textMember(delta, "text_delta"));
  event.deltaPartialJson = wire::textView(textMember(delta, "partial_json"));
  event.deltaHasSignature = wire::member(delta, "signature") != nullptr;
  event.deltaSignature = wire::textView(textMember(delta, "signature"));
  const json* block = objectMember(object, "content_block");
  event.blockType = wire::textView(textMember(block, "type"));
  event.blockID = wire::textView(textMember(block, "id"));
  event.blockName = wire::textView(textMember(block, "name"));
  event.blockData = wire::textView(textMember(block, "data"));
  event.blockText = wire::textView(textMember(block, "text"));
  return event;
}

void contentBlockStart(const MessagesEvent& event, StreamChunk& chunk) {
  chunk.eventType = StreamEventType::contentBlockStart;
  if (!event.blockType) return;
  if (wire::textIs(*event.blockType, "tool_use")) {
    if (event.blockID && event.blockName) {
      chunk.toolCalls =
          std::vector<LLMToolCall>{LLMToolCall{std::string(*event.blockID), std::string(*event.blockName), "{}"}};
      chunk.toolCallIndex = event.index;
    }
  } else if (wire::textIs(*event.blockType, "redacted_thinking")) {
    chunk.redactedThinkingData = wire::ownedText(event.blockData);
  } else if (wire::textIs(*event.blockType, "text")) {
    if (event.blockText && !event.blockText->empty()) chunk.content.emplace(*event.blockText);
  }
}

// The text of a delta and whether it is reasoning. The delta's own "type" is not consulted: its
// keys are probed in this order, and the first that holds a text decides.
std::optional<StreamTextDelta> deltaText(const MessagesEvent& event) {
  struct TextKey {
    Text MessagesEvent::*member;
    bool reasoning;
  };
  static constexpr TextKey textKeys[] = {{&MessagesEvent::deltaThinkingDelta, true},
                                         {&MessagesEvent::deltaThinking, true},
                                         {&MessagesEvent::deltaText, false},
                                         {&MessagesEvent::deltaTextDelta, false}};
  for (const TextKey& textKey : textKeys) {
    if (const Text& text = event.*textKey.member) return StreamTextDelta{*text, textKey.reasoning};
  }
  return std::nullopt;
}

void contentBlockDelta(const MessagesEvent& event, StreamChunk& chunk) {
  if (const auto delta = deltaText(event)) {
    delta->fill(chunk);
    return;
  }
  if (event.deltaPartialJson) {
    chunk.partialJson.emplace(*event.deltaPartialJson);
    chunk.toolCallIndex = event.index;
    chunk.eventType = StreamEventType::inputJsonDelta;
  } else if (event.deltaHasSignature) {
    chunk.eventType = StreamEventType::signatureDelta;
    if (event.deltaSignature && !event.deltaSignature->empty()) chunk.thinkingSignature.emplace(*event.deltaSignature);
  } else {
    chunk.eventType = StreamEventType::contentBlockDelta;
  }
}

// The type of an event: the name its block gives it, else its "type" member.
std::string_view eventType(const MessagesEvent& event, Text eventName) {
  return eventName ? *eventName : event.type.value_or("unknown");
}

// The chunk of one event object, from its members and its two "usage" objects ("message" →
// "usage", and "usage"), into the empty `chunk`.
void eventChunk(const MessagesEvent& event, const json* messageUsage, const json* usage, Text eventName,
                StreamChunk& chunk) {
  const std::string_view type = eventType(event, eventName);

  if (event.errorMessage) {
    chunk.error = std::string(*event.errorMessage);
    // The service's answer to a busy moment, sent after the stream began instead of as status 529.
    if (event.errorType == "overloaded_error") chunk.errorStatusCode = 529;
    chunk.eventType = StreamEventType::unknown;
    return;
  }

  if (wire::textIs(type, "ping")) {
    chunk.eventType = StreamEventType::ping;
  } else if (wire::textIs(type, "message_start")) {
    chunk.eventType = StreamEventType::messageStart;
    chunk.responseID = wire::ownedText(event.messageID);
    chunk.inputTokens = integerMember(messageUsage, "input_tokens");
    applyCacheCounts(chunk, messageUsage);
  } else if (wire::textIs(type, "message_delta")) {
    chunk.eventType = StreamEventType::messageDelta;
    chunk.stopReason = wire::ownedText(event.deltaStopReason ? event.deltaStopReason : event.stopReason);
    chunk.inputTokens = integerMember(usage, "input_tokens");
    chunk.outputTokens = integerMember(usage, "output_tokens");
    applyCacheCounts(chunk, usage);
  } else if (wire::textIs(type, "message_stop")) {
    chunk.isDone = true;
    chunk.eventType = StreamEventType::messageStop;
  } else if (wire::textIs(type, "content_block_start")) {
    contentBlockStart(event, chunk);
  } else if (wire::textIs(type, "content_block_delta")) {
    contentBlockDelta(event, chunk);
  } else if (wire::textIs(type, "content_block_stop")) {
    chunk.eventType = StreamEventType::contentBlockStop;
    chunk.toolCallIndex = event.index;
  } else {
    chunk.eventType = StreamEventType::unknown;
  }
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

namespace {

// Gives `chunk` the text of its event as its raw event.
void addRawEvent(std::optional<StreamChunk>& chunk, platform::foundation::ByteView data) {
  if (chunk) chunk->rawEvent = std::string(platform::foundation::asText(data));
}

}  // namespace

std::optional<StreamChunk> AnthropicCompatibleProviderAdapter::parseStreamChunk(
    platform::foundation::ByteView data) const {
  std::optional<StreamChunk> chunk;
  streamChunk(data, true, chunk);
  addRawEvent(chunk, data);
  return chunk;
}

std::optional<StreamChunk> AnthropicCompatibleProviderAdapter::parseStreamChunkWithoutRawEvent(
    platform::foundation::ByteView data) const {
  std::optional<StreamChunk> chunk;
  streamChunk(data, true, chunk);
  return chunk;
}

std::optional<StreamTextDelta> AnthropicCompatibleProviderAdapter::parseFramedStreamEvent(
    platform::foundation::ByteView data, std::optional<StreamChunk>& chunk) const {
  chunk.reset();
  std::optional<StreamTextDelta> delta;
  // Nine events in ten are a text or reasoning delta in the one form vendors write it in: such a
  // block is read in one pass of its own, every other one (and any that differs from the form in
  // a byte) as below, which answers such a block the same.
  static constexpr std::string_view deltaLines = "event: content_block_delta\ndata: ";
  if (const std::string_view text = platform::foundation::asText(data); text.starts_with(deltaLines)) {
    StreamTextDelta& answered = delta.emplace();
    if (StreamEventReader::forThisThread().readMessagesTextDelta(text.substr(deltaLines.size()), answered.text,
                                                                 answered.reasoning)) {
      return delta;
    }
    delta.reset();
  }
  streamChunk(data, true, chunk, true, &delta);
  return delta;
}

std::optional<StreamChunk> AnthropicCompatibleProviderAdapter::parseStreamChunkWithFullParser(
    platform::foundation::ByteView data) const {
  std::optional<StreamChunk> chunk;
  streamChunk(data, false, chunk);
  addRawEvent(chunk, data);
  return chunk;
}

void AnthropicCompatibleProviderAdapter::streamChunk(platform::foundation::ByteView data, bool fastReader,
                                                     std::optional<StreamChunk>& chunk, bool framed,
                                                     std::optional<StreamTextDelta>* textDelta) const {
  const std::string_view text = platform::foundation::asText(data);
  if (!framed && !StreamEventReader::isValidUTF8(text)) return;

  // A whole non-streamed answer sent in place of a stream.
  std::string trimmedStorage;
  if (wire::trimWhitespaceAndNewlines(text, trimmedStorage).starts_with("{") &&
      text.find("event:") == std::string_view::npos && text.find("data:") == std::string_view::npos) {
    if (auto answer = parseWholeBody(text);
        answer && (!answer->content.empty() || answer->toolCalls || !answer->redactedThinking.empty())) {
      StreamChunk& whole = chunk.emplace();
      whole.isDone = true;
      whole.eventType = StreamEventType::textDelta;
      if (!answer->content.empty()) whole.content = std::move(answer->content);
      whole.toolCalls = std::move(answer->toolCalls);
      whole.inputTokens = answer->inputTokens;
      whole.outputTokens = answer->outputTokens;
      whole.cachedInputTokens = answer->cachedInputTokens;
      whole.cacheWriteInputTokens = answer->cacheWriteInputTokens;
      whole.cacheTotalInputTokens = answer->cacheTotalInputTokens;
      whole.responseID = std::move(answer->responseID);
      whole.stopReason = std::move(answer->stopReason);
      whole.thinkingSignature = std::move(answer->thinkingSignature);
      whole.reasoningContent = std::move(answer->reasoningContent);
      if (!answer->redactedThinking.empty()) {
        std::vector<std::string> blocks;
        for (auto& block : answer->redactedThinking) blocks.push_back(std::move(block.data));
        whole.redactedThinkingBlocks = std::move(blocks);
      }
      return;
    }
  }

  // The chunk of an event the fast reader read; false when a usage object is left to the full parser.
  const auto readChunk = [&chunk](const MessagesEvent& members, Text name) {
    if (!members.messageUsageJSON && !members.usageJSON) {
      eventChunk(members, nullptr, nullptr, name, chunk.emplace());
      return true;
    }
    // The usage objects (two events of a stream have one) are read with the full parser; they
    // fail only for a text that is not JSON, whose error the full parser below reports.
    std::optional<json> messageUsage;
    std::optional<json> usage;
    if (members.messageUsageJSON) messageUsage = pj::tryParse(*members.messageUsageJSON);
    if (members.usageJSON) usage = pj::tryParse(*members.usageJSON);
    if (messageUsage.has_value() != members.messageUsageJSON.has_value() ||
        usage.has_value() != members.usageJSON.has_value()) {
      return false;
    }
    eventChunk(members, messageUsage ? &*messageUsage : nullptr, usage ? &*usage : nullptr, name, chunk.emplace());
    return true;
  };

  std::string name;
  if (fastReader && framed) {
    // The usual block, an "event:" line and then one "data:" line, has its data read where it
    // stands before the end of that line is looked for: a text read through without an LF is the
    // block's last line (the framer leaves no CR in a block), the white space around it read as the
    // line's trimming drops it.
    std::string_view rest = text;
    Text eventName;
    if (wire::textStartsWith(rest, "event:")) {
      const std::size_t end = wire::scan::findLineFeed(rest, 0);
      eventName = wire::trimWhitespaceAndNewlines(rest.substr(6, end - 6), name);
      rest = rest.substr(std::min(end + 1, rest.size()));
    }
    if (wire::textStartsWith(rest, "data:")) {
      const MessagesEvent* members = StreamEventReader::forThisThread().readMessages(
          rest.substr(rest.size() > 5 && rest[5] == ' ' ? 6 : 5), true, true);
      if (members != nullptr && !members->lineFeed) {
        // A text delta with neither an error nor a usage object is answered without its chunk.
        if (textDelta != nullptr && !members->errorMessage && !members->messageUsageJSON && !members->usageJSON &&
            wire::textIs(eventType(*members, eventName), "content_block_delta")) {
          if (const auto delta = deltaText(*members)) {
            // Written where it stands, member by member: the delta is read back at once.
            StreamTextDelta& answered = textDelta->emplace();
            answered.text = delta->text;
            answered.reasoning = delta->reasoning;
            return;
          }
        }
        if (readChunk(*members, eventName)) return;
      }
    }
  }

  wire::LineJoiner lines;
  const FramedEvent event = frame(text, name, lines);
  if (!event.data) return;

  if (wire::textIs(*event.data, "[DONE]")) {
    StreamChunk& done = chunk.emplace();
    done.isDone = true;
    done.eventType = StreamEventType::messageStop;
    return;
  }

  if (fastReader) {
    // The data is cut out of the text checked above (and joined with line feeds): UTF-8 as well.
    // Where it ends with a framed block, the framer's zero bytes follow it.
    const bool inPlace = framed && event.data->data() + event.data->size() == text.data() + text.size();
    if (const MessagesEvent* members = StreamEventReader::forThisThread().readMessages(*event.data, true, inPlace)) {
      if (readChunk(*members, event.name)) return;
    }
  }

  json parsed;
  try {
    parsed = pj::parse(*event.data);
    if (!parsed.is_object() && !parsed.is_array()) {
      throw pj::JsonError(pj::JsonError::Kind::syntax, "the top-level value is neither an object nor an array");
    }
  } catch (const pj::JsonError& error) {
    StreamChunk& unreadable = chunk.emplace();
    unreadable.error = wire::unreadableEventText(error.what(), text);
    unreadable.eventType = StreamEventType::unknown;
    return;
  }
  if (parsed.is_array()) return;
  const json* object = &parsed;
  eventChunk(eventMembers(object), objectMember(objectMember(object, "message"), "usage"),
             objectMember(object, "usage"), event.name, chunk.emplace());
}

}  // namespace kivo::kit_llm
