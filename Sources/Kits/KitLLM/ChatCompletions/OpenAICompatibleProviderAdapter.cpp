/*
 * Turns a message history, tools and options into a chat completions request body, either as a
 * JSON document or directly as text. Both paths check tool-call arguments first, then
 * pairToolResults puts results behind their calls and forEachWireMessage emits the messages in
 * wire order. They differ in the emitter, transformMessage for the document and appendMessageText
 * for the text, so a change to one must be repeated in the other. Where a config is given, the
 * generation options are applied after that to the body's remaining members.
 */
#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "KitAgentTool/ToolInteractionPayload.hpp"
#include "KitLLM/Service/ModelStallTimeout.hpp"
#include "KitLLM/Vendor/VisionMessageContentBuilder.hpp"
#include "KitLLM/Wire/LLMMessagePreparer.hpp"
#include "KitLLM/Wire/LLMToolNameSanitizer.hpp"
#include "KitLLM/Wire/ToolCallArgumentsParser.hpp"
#include "KitLLM/Wire/WireJson.hpp"
#include "Platform/Json/JsonText.hpp"
#include "Platform/Log/CurrentThread.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm {

namespace {

using nlohmann::json;

// Text of the user message that carries a run's images, so the model takes them as tool output and
// not as something the user sent.
constexpr std::string_view screenshotNote =
    "Updated screenshot returned by the preceding tool result. Use it only as the current visual state of the "
    "requested interface.";

// A tool message with such content does not count as the answer to a call: pairing leaves it where
// it is, and forEachWireMessage skips it.
bool isPermissionRequest(const LLMMessage& message) {
  return kit_agent_tool::ToolInteractionPayload::isPermissionRequest(std::string_view(message.content));
}

// A list that is present but empty counts as no calls, so no empty "tool_calls" array is written.
bool hasToolCalls(const LLMMessage& message) { return message.toolCalls && !message.toolCalls->empty(); }

// Pass one: the results of each assistant message's calls move directly behind it; calls without a
// result are dropped from it. Results that answer nothing stay where they are.
std::vector<LLMMessage> pairToolResults(std::vector<LLMMessage> messages) {
  std::size_t index = 0;
  while (index < messages.size()) {
    LLMMessage& assistant = messages[index];
    if (assistant.role != MessageRole::assistant || !hasToolCalls(assistant)) {
      ++index;
      continue;
    }
    std::unordered_set<std::string> callIDs;
    for (const LLMToolCall& call : *assistant.toolCalls) callIDs.insert(call.id);

    std::vector<std::size_t> matches;
    // The search ends at the next assistant message but passes over other roles. For assistant(a),
    // user, tool(a) the result is found and the order becomes assistant(a), tool(a), user.
    for (std::size_t scan = index + 1; scan < messages.size() && messages[scan].role != MessageRole::assistant;
         ++scan) {
      const LLMMessage& candidate = messages[scan];
      if (candidate.role == MessageRole::tool && candidate.toolCallID && callIDs.contains(*candidate.toolCallID) &&
          !isPermissionRequest(candidate)) {
        matches.push_back(scan);
      }
    }
    if (matches.empty()) {
      // Without a single answer the whole call list goes, while the message itself and its text
      // stay in the history.
      assistant.toolCalls.reset();
      ++index;
      continue;
    }

    std::vector<LLMMessage> moved;
    moved.reserve(matches.size());
    std::unordered_set<std::string> answered;
    for (const std::size_t match : matches) {
      // The id must be copied before the next statement moves the message, and its id with it, out
      // of the list.
      answered.insert(*messages[match].toolCallID);
      moved.push_back(std::move(messages[match]));
    }
    // Erasing from the back keeps the remaining positions valid: with matches 2 and 4, erasing 2
    // first would shift the other entry to 3.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
      messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(*match));
    }
    {
      // The erased entries all lay behind index, so the assistant message is still at this
      // position. At least one call survives the filter, because each match carries an id from
      // this very list.
      auto& calls = *messages[index].toolCalls;
      calls.erase(std::remove_if(calls.begin(), calls.end(),
                                 [&](const LLMToolCall& call) { return !answered.contains(call.id); }),
                  calls.end());
    }
    messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::make_move_iterator(moved.begin()),
                    std::make_move_iterator(moved.end()));
    // Steps over the assistant message and its results. The elements of moved have been emptied,
    // but the vector still has its size.
    index += 1 + moved.size();
  }
  return messages;
}

std::string normalisedEffort(std::string_view effort) {
  // " High " becomes "high", the form in which the efforts are compared.
  return platform::unicode::trimWhitespaceAndNewlines(platform::unicode::lowercased(effort));
}

bool acceptsEffortParameter(std::string_view model) {
  // The prefixes are tested in lower case, so "GPT-4o-mini" and "gpt-4.1" take no effort
  // parameter, while "gpt-5" and "o3" do.
  const std::string lower = platform::unicode::lowercased(model);
  return !(lower.starts_with("gpt-4") || lower.starts_with("gpt-3.5") || lower.starts_with("chatgpt-4o"));
}

// The effort to send, or nothing: "auto"/"automatic" never; otherwise one of the standard or the
// additional efforts that the model's capability (when it lists efforts) supports.
std::optional<std::string> acceptedEffort(std::string_view effort, const std::vector<std::string>& additional,
                                          const std::optional<LLMReasoningCapability>& capability) {
  std::string value = normalisedEffort(effort);
  if (value == "auto" || value == "automatic") return std::nullopt;
  static const std::set<std::string, std::less<>> standard = {"minimal", "low", "medium", "high"};
  const bool known =
      standard.contains(value) || std::find(additional.begin(), additional.end(), value) != additional.end();
  if (!known) return std::nullopt;
  // An empty list of supported efforts sets no limit. With "low" and "high" listed, "medium" is a
  // known effort but still gives nothing.
  if (capability && !capability->supportedEfforts.empty() &&
      std::find(capability->supportedEfforts.begin(), capability->supportedEfforts.end(), value) ==
          capability->supportedEfforts.end()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// --- ParseCounter ----------------------------------------------------------------------------

void OpenAICompatibleProviderAdapter::ParseCounter::record() {
  // The thread is looked up before locking to keep the locked part short. Both counters change
  // under the same lock, so the main-thread count cannot exceed the total.
  const bool onMainThread = platform::log::isMainThread();
  std::lock_guard guard(lock_);
  ++total_;
  if (onMainThread) ++mainThreadHits_;
}

std::int64_t OpenAICompatibleProviderAdapter::ParseCounter::count() const {
  std::lock_guard guard(lock_);
  return total_;
}

std::int64_t OpenAICompatibleProviderAdapter::ParseCounter::mainThreadCount() const {
  std::lock_guard guard(lock_);
  return mainThreadHits_;
}

void OpenAICompatibleProviderAdapter::ParseCounter::reset() {
  std::lock_guard guard(lock_);
  total_ = 0;
  mainThreadHits_ = 0;
}

// --- Adapter ---------------------------------------------------------------------------------

OpenAICompatibleProviderAdapter::OpenAICompatibleProviderAdapter(OpenAICompatibleProviderConfiguration configuration,
                                                                 std::shared_ptr<ParseCounter> parseCounter)
    : configuration(std::move(configuration)),
      responseParseCounter(parseCounter ? std::move(parseCounter) : std::make_shared<ParseCounter>()) {}

// One parser serves all adapters. It is made on first use and lives until the process ends.
ToolCallArgumentsParser& OpenAICompatibleProviderAdapter::argumentsParser() {
  static ToolCallArgumentsParser parser;
  return parser;
}

ProviderHTTPRequest OpenAICompatibleProviderAdapter::buildRequest(std::string_view url, std::string_view apiKey) const {
  ProviderHTTPRequest request;
  request.url = std::string(url);
  request.httpMethod = "POST";
  request.timeoutInterval = ModelStallTimeout::seconds();
  request.addValue("Bearer " + std::string(apiKey), "Authorization");
  request.addValue("application/json", "Content-Type");
  for (const auto& [name, value] : configuration.additionalHeaders) request.addValue(value, name);
  return request;
}

// The name goes through the same sanitizer as the calls in transformMessage and appendMessageText,
// so a tool has one name in the tool list and in the history. A change in one place alone would
// make them disagree.
json OpenAICompatibleProviderAdapter::formatTool(const LLMToolSchemaProviding& tool) {
  return json{{"type", "function"},
              {"function", json{{"name", LLMToolNameSanitizer::sanitize(tool.name())},
                                {"description", tool.toolDescription()},
                                {"parameters", tool.inputSchema()}}}};
}

json OpenAICompatibleProviderAdapter::transformMessage(const LLMMessage& message) const {
  // A message with a call id goes out as a tool result whatever its own role. Its images are not
  // written here; forEachWireMessage collects those of tool results for a separate user message.
  if (message.toolCallID) {
    return json{{"role", "tool"}, {"tool_call_id", *message.toolCallID}, {"content", message.content}};
  }
  json wire = json::object();
  wire["role"] = toString(message.role);
  // Image parts are built for user messages only; for the other roles the content is plain text.
  wire["content"] = message.role == MessageRole::user
                        ? VisionMessageContentBuilder::openAIContent(message.content, message.images)
                        : json(message.content);
  if (hasToolCalls(message)) {
    json calls = json::array();
    for (const LLMToolCall& call : *message.toolCalls) {
      calls.push_back(
          json{{"id", call.id},
               {"type", "function"},
               {"function", json{{"name", LLMToolNameSanitizer::sanitize(call.name)}, {"arguments", call.arguments}}}});
    }
    wire["tool_calls"] = std::move(calls);
  }
  if (message.role == MessageRole::assistant && configuration.includesReasoningContentInMessages &&
      message.reasoningContent && !message.reasoningContent->empty()) {
    wire["reasoning_content"] = *message.reasoningContent;
  }
  return wire;
}

namespace {

// Pairing, then conversion: a run of tool results keeps only the answers to the calls of the
// assistant message just before it, one per id (a repeated id keeps its first position and its
// last text), with the run's images following in one user message. `emit` takes each message in
// wire order, `emitImages` each run's images.
template <class Emit, class EmitImages>
void forEachWireMessage(const std::vector<LLMMessage>& paired, Emit emit, EmitImages emitImages) {
  // The call ids that the next run of results may answer. An assistant message fills the set,
  // while any other message or the end of a run leaves it empty, so a result that does not
  // directly follow its calls is skipped.
  std::unordered_set<std::string> expected;
  std::size_t index = 0;
  while (index < paired.size()) {
    if (paired[index].role == MessageRole::tool) {
      std::vector<std::string> order;
      // Holds pointers into paired, which must stay unchanged during the walk. The map sorts by
      // id, so order keeps the positions: results a "1", b "2", a "3" are emitted as a "3", then b
      // "2".
      std::map<std::string, const LLMMessage*> latest;
      std::vector<MessageImage> images;
      for (; index < paired.size() && paired[index].role == MessageRole::tool; ++index) {
        const LLMMessage& result = paired[index];
        if (!result.toolCallID || !expected.contains(*result.toolCallID) || isPermissionRequest(result)) continue;
        if (!latest.contains(*result.toolCallID)) order.push_back(*result.toolCallID);
        latest[*result.toolCallID] = &result;
        // Images add up over all accepted results, including one whose text a later result with
        // the same id replaces.
        images.insert(images.end(), result.images.begin(), result.images.end());
      }
      for (const std::string& id : order) {
        if (latest[id]->images.empty()) {
          emit(*latest[id]);
          continue;
        }
        // The copy is made only for a result with images; its images are cleared because they
        // follow in the run's user message.
        LLMMessage textOnly = *latest[id];
        textOnly.images.clear();
        emit(textOnly);
      }
      // Images wait until the run's results are out, so that no user message comes between the
      // calls and their answers.
      if (!images.empty()) emitImages(images);
      expected.clear();
      // The inner loop has already moved index behind the run; another step would skip a message.
      continue;
    }
    const LLMMessage& message = paired[index];
    emit(message);
    // Clearing comes before filling, so the ids of an earlier assistant message cannot carry over
    // to this one.
    expected.clear();
    if (message.role == MessageRole::assistant && message.toolCalls) {
      for (const LLMToolCall& call : *message.toolCalls) expected.insert(call.id);
    }
    ++index;
  }
}

json screenshotMessage(const std::vector<MessageImage>& images) {
  return json{{"role", "user"}, {"content", VisionMessageContentBuilder::openAIContent(screenshotNote, images)}};
}

// The system prompt's message, put first unless a message goes out with the role "system".
std::optional<json> systemMessage(const std::vector<LLMMessage>& paired, std::string_view systemPrompt) {
  if (systemPrompt.empty()) return std::nullopt;
  const bool hasSystem = std::any_of(paired.begin(), paired.end(), [](const LLMMessage& message) {
    // A message with a call id is sent with the role "tool" even if its own role is system, so it
    // does not stand in for the prompt.
    return message.role == MessageRole::system && !message.toolCallID;
  });
  if (hasSystem) return std::nullopt;
  return json{{"role", "system"}, {"content", systemPrompt}};
}

// {"model", "stream", "tools" (only for a non-empty list)}: the body's members beside its messages.
json bodyHead(std::string_view model, const std::optional<LLMToolSchemaList>& tools, bool stream,
              const OpenAICompatibleProviderConfiguration& configuration) {
  json body = json::object();
  body["model"] = model;
  body["stream"] = stream;
  // The usage option is tied to streaming: a body with "stream" false does not get it, whatever
  // the configuration says.
  if (stream && configuration.includeUsageInStreamOptions) body["stream_options"] = json{{"include_usage", true}};
  if (auto entries = wire::toolEntries(tools, OpenAICompatibleProviderAdapter::formatTool)) {
    body["tools"] = std::move(*entries);
  }
  return body;
}

}  // namespace

// Writes the members in alphabetical order, which is the key order of the json object that
// transformMessage builds for the same message. A new member belongs at its sorted place here and
// in transformMessage as well.
void OpenAICompatibleProviderAdapter::appendMessageText(const LLMMessage& message, std::string& out) const {
  namespace pj = platform::json;
  if (message.toolCallID) {
    out += R"({"content":)";
    pj::appendQuoted(message.content, out);
    out += R"(,"role":"tool","tool_call_id":)";
    pj::appendQuoted(*message.toolCallID, out);
    out += '}';
    return;
  }
  out += R"({"content":)";
  // Only a user message with images needs a JSON document for its content; otherwise the string is
  // quoted straight into the output, without an intermediate copy.
  if (message.role == MessageRole::user && !message.images.empty()) {
    out += pj::dump(VisionMessageContentBuilder::openAIContent(message.content, message.images));
  } else {
    pj::appendQuoted(message.content, out);
  }
  if (message.role == MessageRole::assistant && configuration.includesReasoningContentInMessages &&
      message.reasoningContent && !message.reasoningContent->empty()) {
    out += R"(,"reasoning_content":)";
    pj::appendQuoted(*message.reasoningContent, out);
  }
  out += R"(,"role":)";
  pj::appendQuoted(toString(message.role), out);
  if (hasToolCalls(message)) {
    out += R"(,"tool_calls":[)";
    bool first = true;
    for (const LLMToolCall& call : *message.toolCalls) {
      if (!first) out += ',';
      first = false;
      out += R"({"function":{"arguments":)";
      // The arguments are JSON text already but travel as a string, so they are quoted once more:
      // {"a":1} is written as "{\"a\":1}".
      pj::appendQuoted(call.arguments, out);
      out += R"(,"name":)";
      pj::appendQuoted(LLMToolNameSanitizer::sanitize(call.name), out);
      out += R"(},"id":)";
      pj::appendQuoted(call.id, out);
      out += R"(,"type":"function"})";
    }
    out += ']';
  }
  out += '}';
}

json OpenAICompatibleProviderAdapter::documentBody(const std::vector<LLMMessage>& messages, std::string_view model,
                                                   const std::optional<LLMToolSchemaList>& tools,
                                                   std::string_view systemPrompt, bool stream) const {
  // Every tool call's arguments must be a JSON object, checked on the messages as given.
  argumentsParser().checkToolCalls(messages);
  const std::vector<LLMMessage> paired = pairToolResults(messages);
  json wireMessages = json::array();
  // The prompt is decided on the paired list and pushed before the walk starts, which makes it the
  // first message.
  if (const auto prompt = systemMessage(paired, systemPrompt)) wireMessages.push_back(*prompt);
  forEachWireMessage(
      paired, [&](const LLMMessage& message) { wireMessages.push_back(transformMessage(message)); },
      [&](const std::vector<MessageImage>& images) { wireMessages.push_back(screenshotMessage(images)); });

  json body = bodyHead(model, tools, stream, configuration);
  body["messages"] = std::move(wireMessages);
  return body;
}

json OpenAICompatibleProviderAdapter::buildRequestBody(const std::vector<LLMMessage>& messages, std::string_view model,
                                                       const std::optional<LLMToolSchemaList>& tools,
                                                       std::string_view systemPrompt) const {
  return documentBody(messages, model, tools, systemPrompt, false);
}

json OpenAICompatibleProviderAdapter::buildStreamingRequestBody(const std::vector<LLMMessage>& messages,
                                                                std::string_view model,
                                                                const std::optional<LLMToolSchemaList>& tools,
                                                                std::string_view systemPrompt) const {
  return documentBody(messages, model, tools, systemPrompt, true);
}

json OpenAICompatibleProviderAdapter::buildStreamingRequestBody(const std::vector<LLMMessage>& messages,
                                                                std::string_view model,
                                                                const std::optional<LLMToolSchemaList>& tools,
                                                                std::string_view systemPrompt,
                                                                const LLMConfig& config) const {
  // Unlike the overload without a config, this one first lets LLMMessagePreparer leave out
  // messages. The options come last because they add members to the finished body.
  json body = buildStreamingRequestBody(LLMMessagePreparer::prepare(messages), model, tools, systemPrompt);
  OpenAICompatibleGenerationOptionsApplier::apply(config, model, configuration.additionalReasoningEfforts, body);
  return body;
}

std::string OpenAICompatibleProviderAdapter::requestBodyText(const std::vector<LLMMessage>& messages,
                                                             std::string_view model,
                                                             const std::optional<LLMToolSchemaList>& tools,
                                                             std::string_view systemPrompt, const LLMConfig& config,
                                                             bool stream) const {
  // The messages are copied only where preparing or pairing changes them: a history without
  // messages to leave out or calls to pair is written as it is.
  std::optional<std::vector<LLMMessage>> prepared;
  // Preparation applies to streaming bodies only, as in the document path with a config. The
  // shortcut relies on prepare leaving a history unchanged when keeps accepts each of its
  // messages; a new rule in one of them must go into the other.
  if (stream && !std::all_of(messages.begin(), messages.end(), LLMMessagePreparer::keeps)) {
    prepared = LLMMessagePreparer::prepare(messages);
  }
  // This reference, like paired below, points either at the argument or at a local copy, so the
  // optionals must outlive both.
  const std::vector<LLMMessage>& given = prepared ? *prepared : messages;
  // The check runs before pairing, so calls that pairing will drop for want of a result must have
  // valid arguments too.
  argumentsParser().checkToolCalls(given);
  std::optional<std::vector<LLMMessage>> pairedCopy;
  if (std::any_of(given.begin(), given.end(), [](const LLMMessage& message) {
        return message.role == MessageRole::assistant && hasToolCalls(message);
      })) {
    pairedCopy = pairToolResults(given);
  }
  const std::vector<LLMMessage>& paired = pairedCopy ? *pairedCopy : given;

  // A size estimate to avoid regrowing the text. One message of 1,000 bytes gives 2 + 1,000 + 48 =
  // 1,050, and with a sixteenth more, 1,115 bytes are reserved. A low estimate costs a
  // reallocation, not correctness.
  std::size_t expectedSize = 2;
  for (const LLMMessage& message : paired) expectedSize += message.content.size() + 48;
  std::string text;
  text.reserve(expectedSize + expectedSize / 16);
  text += '[';
  if (const auto prompt = systemMessage(paired, systemPrompt)) text += platform::json::dump(*prompt);
  auto separate = [&] {
    // A size above 1 means that something already follows the opening bracket, so the first
    // element gets no comma, whether it is the prompt or a message.
    if (text.size() > 1) text += ',';
  };
  forEachWireMessage(
      paired,
      [&](const LLMMessage& message) {
        separate();
        appendMessageText(message, text);
      },
      [&](const std::vector<MessageImage>& images) {
        separate();
        text += platform::json::dump(screenshotMessage(images));
      });
  text += ']';

  // The head is the body without its messages and the only part still held as a JSON document, so
  // the options must be applied to it before it is joined with the finished array text.
  json head = bodyHead(model, tools, stream, configuration);
  OpenAICompatibleGenerationOptionsApplier::apply(config, model, configuration.additionalReasoningEfforts, head);
  return wire::bodyWithMessages(head, text);
}

// --- Generation options ------------------------------------------------------------------------

void OpenAICompatibleGenerationOptionsApplier::apply(const LLMConfig& config, std::string_view model,
                                                     const std::vector<std::string>& additionalReasoningEfforts,
                                                     json& body) {
  // Options that are not set leave the body alone; those that are set replace a member of the same
  // name.
  if (config.temperature) body["temperature"] = *config.temperature;
  if (config.maxTokens) {
    // The key depends on the model name: "o3-mini" and "gpt-5-mini" get "max_completion_tokens",
    // while "gpt-4o" gets "max_tokens". One of the two is sent, not both.
    const bool completionTokensKey = model.starts_with("o") || model.find("gpt-5") != std::string_view::npos;
    body[completionTokensKey ? "max_completion_tokens" : "max_tokens"] = *config.maxTokens;
  }

  const bool acceptsEffort = acceptsEffortParameter(model);
  // With reasoning on, the off strategy is not looked at. An effort that the model or its
  // capability does not accept is left out without an error.
  if (!config.reasoningOff) {
    if (acceptsEffort && config.reasoningEffort) {
      if (auto effort =
              acceptedEffort(*config.reasoningEffort, additionalReasoningEfforts, config.reasoningCapability)) {
        body["reasoning_effort"] = *effort;
      }
    }
    return;
  }
  // The way to switch reasoning off is part of the capability, so without one the body stays as it
  // is.
  if (!config.reasoningCapability) return;
  const auto& strategy = config.reasoningCapability->offStrategy;
  switch (strategy.kind) {
    case LLMReasoningCapability::OffStrategy::Kind::omitParameters:
      break;
    case LLMReasoningCapability::OffStrategy::Kind::disableThinkingParameter:
      // This member does not depend on the model name, whereas the effort below is also subject to
      // acceptsEffort.
      body["thinking"] = json{{"type", "disabled"}};
      break;
    case LLMReasoningCapability::OffStrategy::Kind::lowestEffort:
      if (acceptsEffort) {
        // The strategy's effort passes the same filter as a requested one, so "auto", or a value
        // missing from a non-empty list of supported efforts, sends nothing.
        if (auto effort = acceptedEffort(strategy.effort, additionalReasoningEfforts, config.reasoningCapability)) {
          body["reasoning_effort"] = *effort;
        }
      }
      break;
  }
}

}  // namespace kivo::kit_llm
