// The incoming side of the chat-completions format: non-streamed answers and stream events.

#include <map>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/ChatCompletions/OpenAICompatibleResponse.hpp"
#include "KitLLM/Wire/WireJson.hpp"
#include "Platform/Foundation/Encoding.hpp"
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

// The payload of one event: its "data:" lines, trimmed and joined with line feeds.
std::optional<std::string> eventPayload(std::string_view text) {
  std::string payload;
  bool any = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = platform::unicode::trimWhitespaceAndNewlines(text.substr(start, end - start));
    std::optional<std::string_view> contribution;
    if (line.starts_with("data: ")) {
      contribution = std::string_view(line).substr(6);
    } else if (line.starts_with("data:")) {
      contribution = std::string_view(line).substr(5);
    }
    if (contribution) {
      if (any) payload += '\n';
      payload += *contribution;
      any = true;
    }
    start = end + 1;
  }
  if (!any || payload.empty()) return std::nullopt;
  return payload;
}

void appendText(std::optional<std::string>& text, std::string_view more) {
  if (text) {
    *text += more;
  } else {
    text.emplace(more);
  }
}

// The chunks of a delta's "tool_calls". A call is formed only by an element that names it (an id or
// a name); an element with nothing but arguments is a fragment of the call at its index. Providers
// that leave out "index" send every later fragment that way, and forming an unnamed call from each
// would split one call into many. Every fragment is kept, in order: one that follows a call in the
// same delta joins that call's arguments; fragments before the first call of their index continue
// the call of an earlier event and get a chunk of their own, ahead of the calls.
void appendToolCallChunks(const json& list, bool acceptsFunctionScopedID, const StreamUsage& usage,
                          const std::optional<std::string>& stopReason, std::vector<StreamChunk>& chunks) {
  struct Slot {
    std::optional<std::string> leadingFragments;  // before the slot's first call
    std::vector<LLMToolCall> calls;               // each with the fragments that follow it
    std::optional<std::string> callArguments;     // all arguments of the calls, in order
  };
  std::map<std::int64_t, Slot> indexed;
  Slot unindexed;

  for (const json& element : list) {
    const json* function = objectMember(&element, "function");
    if (function == nullptr) continue;
    std::optional<std::string> id = wire::optionalText(&element, "id");
    if (!id && acceptsFunctionScopedID) id = wire::optionalText(function, "id");
    std::optional<std::string> name = wire::optionalText(function, "name");
    const std::string* arguments = textMember(function, "arguments");
    if (id && id->empty()) id.reset();
    if (name && name->empty()) name.reset();

    const Count index = wire::member(&element, "index") && wire::member(&element, "index")->is_number_integer()
                            ? integerMember(&element, "index")
                            : std::nullopt;
    Slot& slot = index ? indexed[*index] : unindexed;
    if (id || name) {
      slot.calls.push_back(LLMToolCall{id.value_or(""), name.value_or(""), arguments ? *arguments : ""});
    } else if (arguments == nullptr) {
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
    const auto add = [&](StreamChunk chunk) {
      chunk.toolCallIndex = index;
      applyUsage(chunk, usage);
      chunk.stopReason = stopReason;
      chunks.push_back(std::move(chunk));
    };
    if (slot.leadingFragments) {
      add(StreamChunk{.partialJson = std::move(slot.leadingFragments), .eventType = StreamEventType::inputJsonDelta});
    }
    if (!slot.calls.empty()) {
      add(StreamChunk{.toolCalls = std::move(slot.calls),
                      .partialJson = std::move(slot.callArguments),
                      .eventType = StreamEventType::contentBlockStart});
    }
  };
  for (auto& [index, slot] : indexed) makeChunks(slot, index);
  makeChunks(unindexed, std::nullopt);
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
  const std::string_view text = platform::foundation::asText(data);
  if (!platform::unicode::isValidUTF8(text)) return {};
  const auto payload = eventPayload(text);
  if (!payload) return {};

  if (*payload == "[DONE]") {
    StreamChunk done;
    done.isDone = true;
    return {done};
  }

  const auto parsed = pj::tryParse(*payload);
  if (!parsed || !parsed->is_object()) return {};
  const json* object = &*parsed;

  if (const std::string* message = textMember(objectMember(object, "error"), "message")) {
    StreamChunk error;
    error.error = *message;
    return {error};
  }

  const std::optional<std::string> responseID = wire::optionalText(object, "id");
  const json* usageObject = objectMember(object, "usage");
  std::vector<StreamChunk> chunks;

  const json* choices = wire::member(object, "choices");
  const json* firstChoice = nullptr;
  if (choices != nullptr && choices->is_array() && !choices->empty() &&
      std::all_of(choices->begin(), choices->end(), [](const json& choice) { return choice.is_object(); })) {
    firstChoice = &choices->front();
  }
  if (const json* delta = objectMember(firstChoice, "delta")) {
    const StreamUsage usage = streamUsage(usageObject);
    std::optional<std::string> stopReason = wire::optionalText(delta, "stop_reason");
    if (!stopReason) stopReason = wire::optionalText(firstChoice, "finish_reason");

    const auto shared = [&](StreamChunk chunk) {
      applyUsage(chunk, usage);
      chunk.stopReason = stopReason;
      return chunk;
    };
    const auto textChunk = [&](std::string content, StreamEventType type) {
      StreamChunk chunk;
      chunk.content = std::move(content);
      chunk.eventType = type;
      chunks.push_back(shared(std::move(chunk)));
    };

    const std::string* reasoning = textMember(delta, "reasoning_content");
    if (reasoning == nullptr) reasoning = textMember(delta, "reasoning");
    if (reasoning != nullptr && !reasoning->empty()) textChunk(*reasoning, StreamEventType::thinkingDelta);

    if (const std::string* content = textMember(delta, "content"); content != nullptr && !content->empty()) {
      textChunk(*content, StreamEventType::textDelta);
    }

    if (auto images = streamImages(wire::member(delta, "images")); !images.empty()) {
      StreamChunk chunk;
      chunk.images = std::move(images);
      chunk.eventType = StreamEventType::textDelta;
      chunks.push_back(shared(std::move(chunk)));
    }

    if (const std::string* refusal = textMember(delta, "refusal"); refusal != nullptr && !refusal->empty()) {
      textChunk(*refusal, StreamEventType::textDelta);
    }

    if (const json* toolCalls = wire::member(delta, "tool_calls");
        toolCalls != nullptr && toolCalls->is_array() && !toolCalls->empty() &&
        std::all_of(toolCalls->begin(), toolCalls->end(), [](const json& element) { return element.is_object(); })) {
      appendToolCallChunks(*toolCalls, configuration.acceptsFunctionScopedToolCallID, usage, stopReason, chunks);
    }

    if (chunks.empty() && stopReason) chunks.push_back(shared(StreamChunk{}));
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

  if (responseID) {
    for (StreamChunk& chunk : chunks) {
      if (!chunk.responseID) chunk.responseID = responseID;
    }
  }
  return chunks;
}

}  // namespace kivo::kit_llm
