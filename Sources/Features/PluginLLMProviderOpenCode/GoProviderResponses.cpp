// The responses format of the Go provider: the request body, the non-streamed answer, the token
// counts of any answer body and the events of a stream.

#include <utility>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/EventText.hpp"
#include "KitLLM/Wire/LLMToolNameSanitizer.hpp"
#include "KitLLM/Wire/StreamEventReader.hpp"
#include "KitLLM/Wire/WireJson.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginLLMProviderOpenCode/GoProvider.hpp"

namespace kivo::plugin_llm_provider_open_code {

namespace {

namespace pj = platform::json;
using kit_llm::LLMToolCall;
using kit_llm::StreamChunk;
using nlohmann::json;
using ToolNameMap = GoProvider::ToolNameMap;
namespace wire = kit_llm::wire;

// An array whose every element is an object.
bool isListOfObjects(const json* value) {
  // An absent value is no list, an empty array is one, and a single element of another type
  // disqualifies the whole array: [{}, 1] answers false.
  if (value == nullptr || !value->is_array()) return false;
  for (const json& element : *value) {
    if (!element.is_object()) return false;
  }
  return true;
}

// A name that is not in the map is taken to be the tool's own name already.
std::string ownName(const std::string& wireName, const ToolNameMap& toolNameMap) {
  const auto found = toolNameMap.find(wireName);
  return found == toolNameMap.end() ? wireName : found->second;
}

// The call's id: "call_id", else "id", else a new random one.
std::string callID(const json& item) {
  // The id ties a call to its result: responsesInputItems later sends it as "call_id" both with
  // the call and with its output. A random one keeps that pairing possible when the service gives
  // none, but it differs each time the same item is parsed.
  if (const std::string* id = wire::textMember(&item, "call_id")) return *id;
  if (const std::string* id = wire::textMember(&item, "id")) return *id;
  return platform::foundation::UUID::random().uuidString();
}

bool isFunctionCall(const json& item) {
  const std::string* type = wire::textMember(&item, "type");
  return type != nullptr && *type == "function_call";
}

// A finished "function_call" output item with a name and its arguments text.
std::optional<LLMToolCall> functionCall(const json& item, const ToolNameMap& toolNameMap) {
  if (!isFunctionCall(item)) return std::nullopt;
  const std::string* name = wire::textMember(&item, "name");
  const std::string* arguments = wire::textMember(&item, "arguments");
  // An item without arguments is dropped here, whereas parseResponsesEvent takes "{}" in their
  // place. Empty arguments text is present and is kept.
  if (name == nullptr || arguments == nullptr) return std::nullopt;
  return LLMToolCall{callID(item), ownName(*name, toolNameMap), *arguments};
}

// A count that is missing stays absent, which is not the same as zero. For {"prompt_tokens": 12,
// "completion_tokens": 5} the messages style finds neither count, and the other style gives 12 and
// 5.
kit_llm::ResponseTokenUsage::Counts usageOf(const json& body, bool messagesStyle) {
  kit_llm::ResponseTokenUsage::Counts counts;
  const json* usage = wire::objectMember(&body, "usage");
  if (usage == nullptr) return counts;
  counts.input = wire::integerMember(usage, "input_tokens");
  counts.output = wire::integerMember(usage, "output_tokens");
  if (!messagesStyle) {
    // Each count falls back on its own, so a body may mix the two spellings; the "input_tokens"
    // spelling wins when both are there.
    if (!counts.input) counts.input = wire::integerMember(usage, "prompt_tokens");
    if (!counts.output) counts.output = wire::integerMember(usage, "completion_tokens");
  }
  counts.cachedInput = kit_llm::OpenAICompatibleProviderAdapter::cacheReadInputTokens(usage);
  counts.cacheWrite = kit_llm::OpenAICompatibleProviderAdapter::cacheWriteInputTokens(usage);
  // Set after the fallback, so that a count read from "prompt_tokens" is included.
  counts.cacheTotal = counts.input;
  return counts;
}

// Blanks and tabs off both ends.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // Text of blanks alone has to leave here, because the length below cannot be computed from npos.
  // For "  ab " the ends are 2 and 3, which gives a length of 2.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

json GoProvider::responsesInputItems(const std::vector<kit_llm::LLMMessage>& messages) {
  json items = json::array();
  for (const kit_llm::LLMMessage& message : messages) {
    // An assistant message with text and two calls becomes three items, the text first. One
    // without calls, or with an empty list of them, takes the last branch as plain text.
    if (message.role == kit_llm::MessageRole::assistant && message.toolCalls && !message.toolCalls->empty()) {
      if (!message.content.empty()) items.push_back({{"role", "assistant"}, {"content", message.content}});
      for (const LLMToolCall& call : *message.toolCalls) {
        // The history holds the tools' own names, so they pass through the same sanitizer as the
        // definitions in responsesRequestBody; otherwise a past call would name a tool the request
        // does not define.
        items.push_back({{"type", "function_call"},
                         {"call_id", call.id},
                         {"name", kit_llm::LLMToolNameSanitizer::sanitize(call.name)},
                         {"arguments", call.arguments}});
      }
    } else if (message.role == kit_llm::MessageRole::tool && message.toolCallID) {
      // The call id has to equal the "call_id" of an earlier "function_call" item. A tool message
      // without an id cannot be paired and goes out as a plain message.
      items.push_back(
          {{"type", "function_call_output"}, {"call_id", *message.toolCallID}, {"output", message.content}});
    } else {
      items.push_back({{"role", kit_llm::toString(message.role)}, {"content", message.content}});
    }
  }
  return items;
}

json GoProvider::responsesRequestBody(const kit_llm::LLMRequest& request, const std::string& model,
                                      const std::optional<kit_llm::LLMToolSchemaList>& tools,
                                      const std::optional<std::string>& effort, bool stream) {
  json body = {{"model", model}, {"input", responsesInputItems(request.messages)}};
  if (stream) body["stream"] = true;
  // The entries are absent when there is nothing to convert and may also be an empty array; both
  // leave "tools" out of the body.
  if (auto entries = wire::toolEntries(tools, [](const kit_llm::LLMToolSchemaProviding& tool) {
        return json{{"type", "function"},
                    {"name", kit_llm::LLMToolNameSanitizer::sanitize(tool.name())},
                    {"description", tool.toolDescription()},
                    {"parameters", tool.inputSchema()},
                    {"strict", false}};
      })) {
    if (!entries->empty()) body["tools"] = std::move(*entries);
  }
  if (effort) body["reasoning"] = {{"effort", *effort}};
  return body;
}

std::optional<std::vector<LLMToolCall>> GoProvider::extractFunctionCalls(const json& body,
                                                                         const ToolNameMap& toolNameMap) {
  const json* output = wire::member(&body, "output");
  // An output with one element that is not an object gives no calls at all, not the calls of its
  // other elements.
  if (!isListOfObjects(output)) return std::nullopt;
  std::vector<LLMToolCall> calls;
  for (const json& item : *output) {
    if (auto call = functionCall(item, toolNameMap)) calls.push_back(std::move(*call));
  }
  // No calls is reported as an absent list, so callers never get an empty one.
  if (calls.empty()) return std::nullopt;
  return calls;
}

GoProvider::ResponsesOutput GoProvider::extractResponsesOutput(const json& body, const ToolNameMap& toolNameMap) {
  ResponsesOutput result;
  const std::string* outputText = wire::textMember(&body, "output_text");
  const json* output = wire::member(&body, "output");
  // A non-empty "output_text" is taken as the whole answer and the text inside "output" is then
  // not read, which keeps the same words from being counted twice. The calls still come from
  // "output".
  if (outputText != nullptr && !outputText->empty()) {
    result.text = *outputText;
    result.toolCalls = extractFunctionCalls(body, toolNameMap);
  } else if (isListOfObjects(output)) {
    std::vector<LLMToolCall> calls;
    for (const json& item : *output) {
      const json* content = wire::member(&item, "content");
      // Content may be plain text or a list of parts. The pieces are joined in order without a
      // separator, so the parts "Hel" and "lo" give "Hello"; the type of an item or part is not
      // looked at.
      if (content != nullptr && content->is_string()) {
        result.text += content->get_ref<const std::string&>();
      } else if (isListOfObjects(content)) {
        for (const json& part : *content) {
          if (const std::string* text = wire::textMember(&part, "text")) result.text += *text;
        }
      }
      // Checked for every item, also one that has just given text, so text and calls come out of a
      // single pass.
      if (auto call = functionCall(item, toolNameMap)) calls.push_back(std::move(*call));
    }
    if (!calls.empty()) result.toolCalls = std::move(calls);
  }
  if (result.toolCalls && result.toolCalls->empty()) result.toolCalls.reset();
  return result;
}

kit_llm::ResponseTokenUsage::Counts GoProvider::extractUsage(platform::foundation::ByteView data, bool messagesStyle) {
  // A body that does not parse gives empty counts instead of an exception, unlike
  // decodeResponsesBody, since counts alone should not cost the caller the answer.
  const auto body = pj::tryParse(platform::foundation::asText(data));
  if (!body || !body->is_object()) return {};
  return usageOf(*body, messagesStyle);
}

kit_llm::LLMResponse GoProvider::decodeResponsesBody(platform::foundation::ByteView data,
                                                     const ToolNameMap& toolNameMap, const std::string& model) {
  json body = pj::parse(platform::foundation::asText(data));
  // Valid JSON of another type, such as a list, is treated as an empty object and so gives an
  // answer with no text, calls or counts.
  if (!body.is_object()) body = json::object();

  // A response the service marks as failed is a failure, as its stream would be, not an empty answer.
  const std::string* status = wire::textMember(&body, "status");
  const std::string* failure = wire::textMember(wire::objectMember(&body, "error"), "message");
  // Both conditions are needed: an error object under another status does not throw, and the check
  // comes before the output is read so that a failed response hands out no partial text.
  if (status != nullptr && *status == "failed" && failure != nullptr) {
    throw kit_llm::VendorAPIError::requestFailed(*failure);
  }

  ResponsesOutput output = extractResponsesOutput(body, toolNameMap);
  // The responses format is read with the fallback spellings allowed.
  const auto counts = usageOf(body, false);
  kit_llm::LLMResponse response;
  response.content = std::move(output.text);
  response.model = model;
  response.toolCalls = std::move(output.toolCalls);
  response.inputTokenCount = counts.input;
  response.outputTokenCount = counts.output;
  response.cachedInputTokenCount = counts.cachedInput;
  response.cacheWriteInputTokenCount = counts.cacheWrite;
  response.cacheTotalInputTokenCount = counts.cacheTotal;
  return response;
}

std::string GoProvider::responsesErrorMessage(const json& event) {
  const json* response = wire::objectMember(&event, "response");
  // The lookups are chained without checks in between, so a missing "response" is passed on as
  // null and the search moves to the next place. For example, {"type": "error", "message": "busy"}
  // gives "busy" from the third one.
  if (const std::string* text = wire::textMember(wire::objectMember(response, "error"), "message")) return *text;
  if (const std::string* text = wire::textMember(wire::objectMember(&event, "error"), "message")) return *text;
  if (const std::string* text = wire::textMember(&event, "message")) return *text;
  return "Responses stream failed";
}

// The pointer leads into the given response and is valid only as long as that document is.
const json* GoProvider::incompleteDetails(const json& response) {
  return wire::objectMember(&response, "incomplete_details");
}

std::vector<StreamChunk> GoProvider::parseResponsesEvent(platform::foundation::ByteView data,
                                                         const ToolNameMap& toolNameMap) {
  const std::string_view text = platform::foundation::asText(data);
  // A block that is not valid UTF-8 is dropped as a whole and gives no chunk, not even an error.
  if (!kit_llm::StreamEventReader::isValidUTF8(text)) return {};

  // The data lines, joined without a separator; one line (the usual event) is taken as it stands.
  std::string_view payload;
  std::string joined;
  std::size_t dataLines = 0;
  std::string_view eventName;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its line break; it then ends with the text.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with("data:")) {
      const std::string_view data = trimmed(line.substr(5));
      // The first line is copied into joined only when a second one turns up, so the usual
      // single-line event costs no copy here. The lines {"a": and 1} become {"a":1}.
      if (++dataLines == 2) joined = payload;
      if (dataLines == 1) {
        payload = data;
      } else {
        joined += data;
      }
    } else if (line.starts_with("event:")) {
      // Of several event lines the last one counts, and it is used only when the JSON itself names
      // no type.
      eventName = trimmed(line.substr(6));
    }
  }
  // Pointed at joined only after the loop, because each append may move the string's storage and
  // leave an earlier view dangling.
  if (dataLines > 1) payload = joined;
  // A block without data, such as a keep-alive comment, and the end marker carry nothing; the
  // marker is not JSON and would be reported as a broken event below.
  if (payload.empty() || payload == "[DONE]") return {};

  // Text deltas, nearly every event of a stream, are read without building a document; the reader
  // leaves anything it does not read exactly as the full parser would to the full parser.
  if (const auto* fast = kit_llm::StreamEventReader::forThisThread().readResponses(payload)) {
    if (fast->type == "response.output_text.delta") {
      if (!fast->delta || fast->delta->empty()) return {};
      StreamChunk chunk;
      // Copied, because the delta is a view that must not outlive this call.
      chunk.content = std::string(*fast->delta);
      chunk.eventType = kit_llm::StreamEventType::textDelta;
      return {std::move(chunk)};
    }
  }

  // Data that is not JSON breaks the stream, as in the other formats; other JSON than an object
  // carries nothing.
  std::optional<json> event;
  try {
    event = pj::parse(payload);
  } catch (const pj::JsonError& error) {
    StreamChunk broken;
    // The failure travels in the chunk instead of as an exception, so whoever folds the chunk
    // decides how the stream ends.
    broken.error = wire::unreadableEventText(error.what(), payload);
    return {std::move(broken)};
  }
  if (!event->is_object()) return {};

  const std::string* typeText = wire::textMember(&*event, "type");
  // The type inside the JSON outranks the event line. Both are views, into the parsed event and
  // into the block, and both sources live until the function returns.
  const std::string_view type = typeText != nullptr ? std::string_view(*typeText) : eventName;

  StreamChunk chunk;
  if (type == "response.output_text.delta") {
    const std::string* delta = wire::textMember(&*event, "delta");
    if (delta == nullptr || delta->empty()) return {};
    chunk.content = *delta;
    chunk.eventType = kit_llm::StreamEventType::textDelta;
  } else if (type == "response.reasoning_summary_text.delta" || type == "response.reasoning_text.delta") {
    // The model's reasoning, as a summary or as its text: shown apart from the answer.
    const std::string* delta = wire::textMember(&*event, "delta");
    if (delta == nullptr || delta->empty()) return {};
    chunk.content = *delta;
    chunk.eventType = kit_llm::StreamEventType::thinkingDelta;
  } else if (type == "response.output_item.done") {
    const json* item = wire::objectMember(&*event, "item");
    // Finished items of other types are skipped; the text of a message item has already come
    // through its deltas.
    if (item == nullptr || !isFunctionCall(*item)) return {};
    const std::string* name = wire::textMember(item, "name");
    if (name == nullptr) return {};
    const std::string* arguments = wire::textMember(item, "arguments");
    // The whole call comes in one chunk, from the finished item. Missing arguments become "{}", so
    // the tool gets an empty JSON object and not text that fails to parse.
    chunk.toolCalls = std::vector<LLMToolCall>{
        LLMToolCall{callID(*item), ownName(*name, toolNameMap), arguments != nullptr ? *arguments : "{}"}};
  } else if (type == "response.completed") {
    // Marks the end even when the event carries no response object; the id and the counts then
    // stay absent.
    chunk.isDone = true;
    if (const json* response = wire::objectMember(&*event, "response")) {
      chunk.responseID = wire::optionalText(response, "id");
      if (const json* usage = wire::objectMember(response, "usage")) {
        chunk.inputTokens = wire::integerMember(usage, "input_tokens");
        chunk.outputTokens = wire::integerMember(usage, "output_tokens");
        chunk.cachedInputTokens = kit_llm::OpenAICompatibleProviderAdapter::cacheReadInputTokens(usage);
        chunk.cacheWriteInputTokens = kit_llm::OpenAICompatibleProviderAdapter::cacheWriteInputTokens(usage);
        // Follows the input count, as in usageOf, so streamed and non-streamed answers report the
        // same total.
        chunk.cacheTotalInputTokens = chunk.inputTokens;
      }
    }
  } else if (type == "response.incomplete") {
    chunk.isDone = true;
    const json* response = wire::objectMember(&*event, "response");
    const std::string* reason =
        response != nullptr ? wire::textMember(incompleteDetails(*response), "reason") : nullptr;
    // An event whose details give "max_output_tokens" as the reason stops with exactly that text;
    // without details or a reason the stop reads "incomplete".
    chunk.stopReason = reason != nullptr ? *reason : "incomplete";
  } else if (type == "response.failed" || type == "error") {
    // Only the error is set, not isDone, so a failed stream can be told from a finished one.
    chunk.error = responsesErrorMessage(*event);
  } else {
    // Events that only report progress, such as "response.created", give no chunk, and so does a
    // type unknown here, which lets the service add event types without breaking the stream.
    return {};
  }
  return {std::move(chunk)};
}

}  // namespace kivo::plugin_llm_provider_open_code
