// The incoming side of the chat-completions format: non-streamed answers and stream events.

#include <map>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/ChatCompletions/OpenAICompatibleResponse.hpp"
#include "KitLLM/Wire/ByteScan.hpp"
#include "KitLLM/Wire/EventText.hpp"
#include "KitLLM/Wire/StreamEventReader.hpp"
#include "KitLLM/Wire/WireJson.hpp"
#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Unicode/UTF8.hpp"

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

// An image from a "data:<media type>;base64,<payload>" URL; remote URLs are never fetched.
std::optional<MessageImage> imageFromDataURL(std::string_view url) {
  if (!url.starts_with("data:")) return std::nullopt;
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view header = url.substr(0, comma);
  if (header.find("base64") == std::string_view::npos) return std::nullopt;
  auto bytes = platform::foundation::base64Decode(url.substr(comma + 1));
  if (!bytes) return std::nullopt;
  std::string_view mediaType = header.substr(5);
  if (const std::size_t semicolon = mediaType.find(';'); semicolon != std::string_view::npos) {
    mediaType = mediaType.substr(0, semicolon);
  }
  return MessageImage{std::move(*bytes), mediaType.empty() ? std::string("image/png") : std::string(mediaType)};
}

// The images of a stream delta: a list of objects only (anything else in it gives no images).
std::vector<MessageImage> streamImages(const json* list) {
  std::vector<MessageImage> images;
  if (list == nullptr || !list->is_array()) return images;
  for (const json& element : *list) {
    if (!element.is_object()) return {};
  }
  for (const json& element : *list) {
    const std::string* url = textMember(objectMember(&element, "image_url"), "url");
    if (url == nullptr) continue;
    if (auto image = imageFromDataURL(*url)) images.push_back(std::move(*image));
  }
  return images;
}

struct StreamUsage {
  Count input;
  Count output;
  Count cachedInput;
  Count cacheWrite;
  Count cacheTotal;
};

StreamUsage streamUsage(const json* usage) {
  StreamUsage counts;
  if (usage == nullptr) return counts;
  const auto [input, output] = OpenAICompatibleProviderAdapter::inputOutputTokens(usage);
  const Count cacheRead = OpenAICompatibleProviderAdapter::cacheReadInputTokens(usage);
  counts.cacheWrite = OpenAICompatibleProviderAdapter::cacheWriteInputTokens(usage);
  counts.input = input;
  counts.output = output;
  counts.cachedInput = cacheRead ? cacheRead : (counts.cacheWrite ? Count(0) : std::nullopt);
  counts.cacheTotal = input;
  return counts;
}

void applyUsage(StreamChunk& chunk, const StreamUsage& usage) {
  chunk.inputTokens = usage.input;
  chunk.outputTokens = usage.output;
  chunk.cachedInputTokens = usage.cachedInput;
  chunk.cacheWriteInputTokens = usage.cacheWrite;
  chunk.cacheTotalInputTokens = usage.cacheTotal;
}

// The payload of one event: its "data:" lines, trimmed and joined with line feeds. Views into
// `text` or `lines`.
std::optional<std::string_view> eventPayload(std::string_view text, wire::LineJoiner& lines) {
  std::string trimmed;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = wire::scan::findLineFeed(text, start);
    const std::string_view line = wire::trimWhitespaceAndNewlines(text.substr(start, end - start), trimmed);
    start = end + 1;
    const bool lasting = line.data() != trimmed.data();  // a view into `text`
    if (wire::textStartsWith(line, "data: ")) {
      lines.add(line.substr(6), lasting);
    } else if (wire::textStartsWith(line, "data:")) {
      lines.add(line.substr(5), lasting);
    }
  }
  const auto payload = lines.result();
  if (!payload || payload->empty()) return std::nullopt;
  return payload;
}

void appendText(std::optional<std::string>& text, std::string_view more) {
  if (text) {
    *text += more;
  } else {
    text.emplace(more);
  }
}

using Text = std::optional<std::string_view>;

// The chunks of a delta's "tool_calls". A call is formed only by an element that names it (an id or
// a name); an element with nothing but arguments is a fragment of the call at its index. Providers
// that leave out "index" send every later fragment that way, and forming an unnamed call from each
// would split one call into many. Every fragment is kept, in order: one that follows a call in the
// same delta joins that call's arguments; fragments before the first call of their index continue
// the call of an earlier event and get a chunk of their own, ahead of the calls.
void appendToolCallChunks(const std::vector<ChatCompletionsEvent::ToolCallElement>& list, bool acceptsFunctionScopedID,
                          const StreamUsage& usage, const std::optional<std::string>& stopReason,
                          std::vector<StreamChunk>& chunks) {
  struct Slot {
    std::optional<std::string> leadingFragments;  // before the slot's first call
    std::vector<LLMToolCall> calls;               // each with the fragments that follow it
    std::optional<std::string> callArguments;     // all arguments of the calls, in order
  };
  std::map<std::int64_t, Slot> indexed;
  Slot unindexed;

  for (const ChatCompletionsEvent::ToolCallElement& element : list) {
    Text id = element.id;
    if (!id && acceptsFunctionScopedID) id = element.functionID;
    Text name = element.name;
    const Text arguments = element.arguments;
    if (id && id->empty()) id.reset();
    if (name && name->empty()) name.reset();

    Slot& slot = element.index ? indexed[*element.index] : unindexed;
    if (id || name) {
      slot.calls.push_back(LLMToolCall{std::string(id.value_or("")), std::string(name.value_or("")),
                                       std::string(arguments.value_or(""))});
    } else if (!arguments) {
      continue;
    } else if (slot.calls.empty()) {
      appendText(slot.leadingFragments, *arguments);
      continue;
    } else {
      slot.calls.back().arguments += *arguments;
    }
    if (arguments) appendText(slot.callArguments, *arguments);
  }

  const auto makeChunks = [&](Slot& slot, Count index) {
    const auto add = [&](StreamEventType type, std::optional<std::string> partialJson) -> StreamChunk& {
      StreamChunk& chunk = chunks.emplace_back();
      chunk.partialJson = std::move(partialJson);
      chunk.toolCallIndex = index;
      chunk.eventType = type;
      applyUsage(chunk, usage);
      if (stopReason) chunk.stopReason = stopReason;  // the chunk is new: nothing to clear
      return chunk;
    };
    if (slot.leadingFragments) add(StreamEventType::inputJsonDelta, std::move(slot.leadingFragments));
    if (!slot.calls.empty()) {
      add(StreamEventType::contentBlockStart, std::move(slot.callArguments)).toolCalls = std::move(slot.calls);
    }
  };
  for (auto& [index, slot] : indexed) makeChunks(slot, index);
  makeChunks(unindexed, std::nullopt);
}

// The members of a parsed event that the chunks are made of; `delta` is the delta they were taken
// from.
ChatCompletionsEvent eventMembers(const json* object, const json*& delta) {
  ChatCompletionsEvent event;
  event.errorMessage = wire::textView(textMember(objectMember(object, "error"), "message"));
  event.id = wire::textView(textMember(object, "id"));
  const json* choices = wire::member(object, "choices");
  const json* firstChoice = nullptr;
  if (choices != nullptr && choices->is_array() && !choices->empty() &&
      std::all_of(choices->begin(), choices->end(), [](const json& choice) { return choice.is_object(); })) {
    firstChoice = &choices->front();
  }
  event.finishReason = wire::textView(textMember(firstChoice, "finish_reason"));
  delta = objectMember(firstChoice, "delta");
  if (delta == nullptr) return event;
  event.hasDelta = true;
  event.stopReason = wire::textView(textMember(delta, "stop_reason"));
  event.reasoningContent = wire::textView(textMember(delta, "reasoning_content"));
  event.reasoning = wire::textView(textMember(delta, "reasoning"));
  event.content = wire::textView(textMember(delta, "content"));
  event.refusal = wire::textView(textMember(delta, "refusal"));
  const json* toolCalls = wire::member(delta, "tool_calls");
  if (toolCalls == nullptr || !toolCalls->is_array() || toolCalls->empty() ||
      !std::all_of(toolCalls->begin(), toolCalls->end(), [](const json& element) { return element.is_object(); })) {
    return event;
  }
  event.hasToolCalls = true;
  for (const json& element : *toolCalls) {
    const json* function = objectMember(&element, "function");
    if (function == nullptr) continue;
    const json* index = wire::member(&element, "index");
    event.toolCalls.push_back(ChatCompletionsEvent::ToolCallElement{
        .id = wire::textView(textMember(&element, "id")),
        .functionID = wire::textView(textMember(function, "id")),
        .name = wire::textView(textMember(function, "name")),
        .arguments = wire::textView(textMember(function, "arguments")),
        .index = index != nullptr && index->is_number_integer() ? wire::wholeNumber(index) : std::nullopt});
  }
  return event;
}

// The chunks of one event, from its members, its "usage" object and the images of its delta (none
// when null; taken from), into the empty `chunks`.
void eventChunks(const ChatCompletionsEvent& event, const json* usageObject, std::vector<MessageImage>* images,
                 const OpenAICompatibleProviderConfiguration& configuration, std::vector<StreamChunk>& chunks) {
  if (event.errorMessage) {
    chunks.emplace_back().error = std::string(*event.errorMessage);
    return;
  }

  if (event.hasDelta) {
    const StreamUsage usage = streamUsage(usageObject);
    const std::optional<std::string> stopReason =
        wire::ownedText(event.stopReason ? event.stopReason : event.finishReason);

    // A new chunk at the end of the list, with what every chunk of the delta shares.
    const auto add = [&](std::optional<StreamEventType> type) -> StreamChunk& {
      StreamChunk& chunk = chunks.emplace_back();
      chunk.eventType = type;
      applyUsage(chunk, usage);
      if (stopReason) chunk.stopReason = stopReason;  // the chunk is new: nothing to clear
      return chunk;
    };
    const auto textChunk = [&](Text content, StreamEventType type) {
      if (content && !content->empty()) add(type).content.emplace(*content);
    };

    textChunk(event.reasoningContent ? event.reasoningContent : event.reasoning, StreamEventType::thinkingDelta);
    textChunk(event.content, StreamEventType::textDelta);
    if (images != nullptr && !images->empty()) add(StreamEventType::textDelta).images = std::move(*images);
    textChunk(event.refusal, StreamEventType::textDelta);
    if (event.hasToolCalls) {
      appendToolCallChunks(event.toolCalls, configuration.acceptsFunctionScopedToolCallID, usage, stopReason, chunks);
    }

    if (chunks.empty() && stopReason) add(std::nullopt);
  }

  if (chunks.empty()) {
    if (usageObject != nullptr) {
      StreamChunk chunk;
      applyUsage(chunk, streamUsage(usageObject));
      chunks.push_back(std::move(chunk));
    } else if (configuration.returnsEmptyChunkWhenNoDelta) {
      StreamChunk chunk;
      chunk.content = "";
      chunk.eventType = StreamEventType::textDelta;
      chunks.push_back(std::move(chunk));
    }
  }

  if (event.id) {
    for (StreamChunk& chunk : chunks) {
      if (!chunk.responseID) chunk.responseID.emplace(*event.id);
    }
  }
}

// The delta of an event whose chunks would be one text or reasoning chunk (as `eventChunks` makes
// it), with the event's id: no error, usage, stop or finish reason, refusal or tool calls, and one
// of its two texts not empty.
std::optional<StreamTextDelta> deltaText(const ChatCompletionsEvent& event) {
  if (!event.hasDelta || event.errorMessage || event.usageJSON || event.stopReason || event.finishReason ||
      event.hasToolCalls || (event.refusal && !event.refusal->empty())) {
    return std::nullopt;
  }
  const Text reasoning = event.reasoningContent ? event.reasoningContent : event.reasoning;
  const bool hasReasoning = reasoning && !reasoning->empty();
  const bool hasContent = event.content && !event.content->empty();
  if (hasReasoning == hasContent) return std::nullopt;
  return StreamTextDelta{hasReasoning ? *reasoning : *event.content, hasReasoning, event.id};
}

}  // namespace

// --- Usage readers ---------------------------------------------------------------------------

std::pair<Count, Count> OpenAICompatibleProviderAdapter::inputOutputTokens(const json* usage) {
  return {firstPresent({integerMember(usage, "prompt_tokens"), integerMember(usage, "input_tokens"),
                        integerMember(usage, "prompt_token_count"), integerMember(usage, "input_token_count")}),
          firstPresent({integerMember(usage, "completion_tokens"), integerMember(usage, "output_tokens"),
                        integerMember(usage, "candidates_token_count"), integerMember(usage, "output_token_count")})};
}

Count OpenAICompatibleProviderAdapter::cacheWriteInputTokens(const json* usage) {
  return firstPresent({integerMember(usage, "cache_write_tokens"), integerMember(usage, "cache_creation_input_tokens"),
                       nestedIntegerMember(usage, "prompt_tokens_details", "cache_write_tokens"),
                       nestedIntegerMember(usage, "input_tokens_details", "cache_write_tokens")});
}

Count OpenAICompatibleProviderAdapter::cacheReadInputTokens(const json* usage) {
  return firstPresent(
      {integerMember(usage, "cached_tokens"), nestedIntegerMember(usage, "prompt_tokens_details", "cached_tokens"),
       nestedIntegerMember(usage, "input_tokens_details", "cached_tokens"),
       integerMember(usage, "cache_read_input_tokens"), integerMember(usage, "prompt_cache_hit_tokens")});
}

// --- Non-streamed answers --------------------------------------------------------------------

OpenAICompatibleProviderAdapter::ParsedResponse OpenAICompatibleProviderAdapter::parseResponse(
    platform::foundation::ByteView data, const std::optional<ReverseMap>& reverseMap) const {
  const std::string_view text = platform::foundation::asText(data);
  OpenAICompatibleResponse response;
  try {
    response = OpenAICompatibleResponse::decode(pj::parse(text));
  } catch (const pj::JsonError& readingError) {
    responseParseCounter->record();
    std::optional<OpenAICompatibleErrorResponse> errorBody;
    try {
      errorBody = OpenAICompatibleErrorResponse::decode(pj::parse(text));
    } catch (const pj::JsonError&) {
      throw readingError;
    }
    throw OpenAICompatibleProviderError::apiError(errorBody->error.message);
  }
  responseParseCounter->record();

  if (response.choices.empty()) throw OpenAICompatibleProviderError::noChoices();
  const OpenAICompatibleResponse::Message& message = response.choices.front().message;

  ParsedResponse parsed;
  parsed.content = message.content ? *message.content : message.refusal.value_or("");
  if (message.toolCalls) {
    std::vector<LLMToolCall> calls;
    for (const auto& call : *message.toolCalls) {
      std::string name = call.function.name;
      if (reverseMap) {
        if (const auto mapped = reverseMap->find(name); mapped != reverseMap->end()) name = mapped->second;
      }
      calls.push_back(LLMToolCall{call.id, std::move(name), call.function.arguments});
    }
    parsed.toolCalls = std::move(calls);
  }
  parsed.reasoningContent = message.reasoningContent;
  if (message.images) {
    std::vector<MessageImage> images;
    for (const auto& image : *message.images) {
      if (!image.imageURL || !image.imageURL->url) continue;
      if (auto decoded = imageFromDataURL(*image.imageURL->url)) images.push_back(std::move(*decoded));
    }
    parsed.images = std::move(images);
  }
  parsed.responseID = response.id;
  parsed.stopReason = response.choices.front().finishReason;
  parsed.tokenUsage = ResponseTokenUsage::counts(response.usage ? &*response.usage : nullptr, false);
  return parsed;
}

// --- Stream events ---------------------------------------------------------------------------

std::vector<StreamChunk> OpenAICompatibleProviderAdapter::parseStreamChunks(platform::foundation::ByteView data) const {
  std::vector<StreamChunk> chunks;
  streamChunks(data, true, chunks);
  return chunks;
}

std::optional<StreamTextDelta> OpenAICompatibleProviderAdapter::parseFramedStreamEvent(
    platform::foundation::ByteView data, std::vector<StreamChunk>& chunks) const {
  chunks.clear();
  std::optional<StreamTextDelta> delta;
  streamChunks(data, true, chunks, true, &delta);
  return delta;
}

std::vector<StreamChunk> OpenAICompatibleProviderAdapter::parseStreamChunksWithFullParser(
    platform::foundation::ByteView data) const {
  std::vector<StreamChunk> chunks;
  streamChunks(data, false, chunks);
  return chunks;
}

void OpenAICompatibleProviderAdapter::streamChunks(platform::foundation::ByteView data, bool fastReader,
                                                   std::vector<StreamChunk>& chunks, bool framed,
                                                   std::optional<StreamTextDelta>* textDelta) const {
  const std::string_view text = platform::foundation::asText(data);
  if (!framed && !StreamEventReader::isValidUTF8(text)) return;
  // The chunks of an event the fast reader read; false when its usage object is not JSON, whose
  // error the full parser below reports. The event's one usage object (rare) is read with the full
  // parser.
  const auto readChunks = [&](const ChatCompletionsEvent& event) {
    if (!event.usageJSON) {
      eventChunks(event, nullptr, nullptr, configuration, chunks);
      return true;
    }
    const auto usage = pj::tryParse(*event.usageJSON);
    if (usage) eventChunks(event, &*usage, nullptr, configuration, chunks);
    return usage.has_value();
  };
  if (fastReader && framed && wire::textStartsWith(text, "data:")) {
    // The usual block, one "data:" line, is read where it stands before its lines are looked for:
    // a text read through without an LF is that one line (the framer leaves no CR in a block), the
    // white space after it read as the line's trimming drops it.
    const std::string_view payload = text.substr(text.size() > 5 && text[5] == ' ' ? 6 : 5);
    if (const ChatCompletionsEvent* event = StreamEventReader::forThisThread().readChatCompletions(payload, true, true);
        event != nullptr && !event->lineFeed) {
      if (textDelta != nullptr && (*textDelta = deltaText(*event))) return;
      if (readChunks(*event)) return;
    }
  }
  wire::LineJoiner lines;
  const auto payload = eventPayload(text, lines);
  if (!payload) return;

  if (wire::textIs(*payload, "[DONE]")) {
    chunks.emplace_back().isDone = true;
    return;
  }

  if (fastReader) {
    // The payload is cut out of the text checked above (and joined with line feeds): UTF-8 as well.
    // Where it ends with a framed block, the framer's zero bytes follow it.
    const bool inPlace = framed && payload->data() + payload->size() == text.data() + text.size();
    if (const ChatCompletionsEvent* event =
            StreamEventReader::forThisThread().readChatCompletions(*payload, true, inPlace)) {
      if (readChunks(*event)) return;
    }
  }

  // An event that is not JSON fails the stream, as in the messages format; other JSON than an
  // object carries nothing and is passed over.
  json parsed;
  try {
    parsed = pj::parse(*payload);
  } catch (const pj::JsonError& error) {
    chunks.emplace_back().error = wire::unreadableEventText(error.what(), text);
    return;
  }
  if (!parsed.is_object()) return;
  const json* object = &parsed;
  const json* delta = nullptr;
  const ChatCompletionsEvent event = eventMembers(object, delta);
  std::vector<MessageImage> images = streamImages(wire::member(delta, "images"));
  eventChunks(event, objectMember(object, "usage"), &images, configuration, chunks);
}

}  // namespace kivo::kit_llm
