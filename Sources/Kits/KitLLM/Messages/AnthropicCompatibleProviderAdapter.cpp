/*
 * Turns a chat history, a model name, tool schemas and a configuration into the HTTP request and
 * JSON body of the messages API. buildRequestBody does the main work: it checks the tool calls,
 * lifts system messages into one text, passes the other messages through transformMessage and
 * completes the pairing of tool calls and results. The streaming variants build on it; the one
 * that takes a config prepares the history first and applies the generation options last, because
 * those read and overwrite the max_tokens already in the body.
 */
#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"

#include <algorithm>
#include <unordered_set>

#include "KitLLM/Service/ModelStallTimeout.hpp"
#include "KitLLM/Vendor/VisionMessageContentBuilder.hpp"
#include "KitLLM/Wire/LLMMessagePreparer.hpp"
#include "KitLLM/Wire/LLMToolNameSanitizer.hpp"
#include "KitLLM/Wire/ToolCallArgumentsParser.hpp"
#include "KitLLM/Wire/WireJson.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm {

namespace {

using nlohmann::json;

constexpr std::string_view interruptedResult = "Tool execution was interrupted before a result was recorded.";

bool hasToolCalls(const LLMMessage& message) { return message.toolCalls && !message.toolCalls->empty(); }

bool isToolResult(const LLMMessage& message) { return message.role == MessageRole::tool && message.toolCallID; }

// Blocks with empty data do not count, matching reasoningAndTextBlocks, which drops them; a
// message with nothing but such blocks is therefore sent in its plain form.
bool hasRedactedThinking(const LLMMessage& message) {
  return message.redactedThinking &&
         std::any_of(message.redactedThinking->begin(), message.redactedThinking->end(),
                     [](const LLMRedactedThinkingBlock& block) { return !block.data.empty(); });
}

// Redacted reasoning, reasoning with its signature, then the text.
json reasoningAndTextBlocks(const LLMMessage& message) {
  // transformMessage appends tool_use blocks behind these, so reasoning stays ahead of both text
  // and calls. An empty part adds no block, so the array can come back empty.
  json blocks = json::array();
  if (message.redactedThinking) {
    for (const LLMRedactedThinkingBlock& block : *message.redactedThinking) {
      if (!block.data.empty()) blocks.push_back(json{{"type", "redacted_thinking"}, {"data", block.data}});
    }
  }
  if (message.reasoningContent && !message.reasoningContent->empty()) {
    json thinking{{"type", "thinking"}, {"thinking", *message.reasoningContent}};
    if (message.thinkingSignature && !message.thinkingSignature->empty())
      thinking["signature"] = *message.thinkingSignature;
    blocks.push_back(std::move(thinking));
  }
  if (!message.content.empty()) blocks.push_back(json{{"type", "text"}, {"text", message.content}});
  return blocks;
}

// Marks the last message as a prompt-cache breakpoint: a non-empty text content becomes one text
// block with "cache_control"; in a block list the last text block gets it.
void markCacheBreakpoint(json& messages) {
  if (messages.empty()) return;
  json& last = messages.back();
  if (!last.is_object() || last.empty()) return;
  const auto content = last.find("content");
  if (content == last.end()) return;
  const json ephemeral{{"type", "ephemeral"}};
  if (content->is_string()) {
    // This refers to the very string that is replaced below; the new array copies it before the
    // assignment takes effect.
    const std::string& text = content->get_ref<const std::string&>();
    if (text.empty()) return;
    *content = json::array({json{{"type", "text"}, {"text", text}, {"cache_control", ephemeral}}});
  } else if (content->is_array()) {
    // Searched from the back, so the marker lands as late in the prompt as a text block allows. A
    // list without a text block, such as one holding only tool results, stays unmarked.
    for (auto block = content->rbegin(); block != content->rend(); ++block) {
      if (block->is_object() && block->value("type", "") == "text") {
        (*block)["cache_control"] = ephemeral;
        return;
      }
    }
  }
}

// Case and surrounding white space are ignored, so " High " gives 8192. Nothing is returned for an
// absent or unknown effort, and apply then adds no "thinking" member.
std::optional<std::int64_t> thinkingBudget(const std::optional<std::string>& effort) {
  if (!effort) return std::nullopt;
  const std::string value = platform::unicode::trimWhitespaceAndNewlines(platform::unicode::lowercased(*effort));
  if (value == "low") return 1024;
  if (value == "medium") return 4096;
  if (value == "high") return 8192;
  if (value == "xhigh") return 16384;
  if (value == "max") return 32768;
  return std::nullopt;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> markers) {
  return std::any_of(markers.begin(), markers.end(),
                     [&](std::string_view marker) { return text.find(marker) != std::string_view::npos; });
}

std::optional<std::int64_t> integerValue(const json& body, std::string_view key) {
  const auto found = body.find(key);
  if (found == body.end()) return std::nullopt;
  // The JSON library's is_number_integer also holds for unsigned numbers, hence the second test.
  // Unsigned values go through the range check below; one above the int64 maximum, like a fraction
  // or a text, gives nothing.
  if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<std::int64_t>();
  if (found->is_number_unsigned() && std::in_range<std::int64_t>(found->get<std::uint64_t>())) {
    return static_cast<std::int64_t>(found->get<std::uint64_t>());
  }
  return std::nullopt;
}

}  // namespace

ToolCallArgumentsParser& AnthropicCompatibleProviderAdapter::argumentsParser() {
  // A function-local static is built on first use, and the language makes that safe across
  // threads. Every adapter gets this same instance.
  static ToolCallArgumentsParser parser;
  return parser;
}

ProviderHTTPRequest AnthropicCompatibleProviderAdapter::buildRequest(std::string_view url,
                                                                     std::string_view apiKey) const {
  ProviderHTTPRequest request;
  request.url = std::string(url);
  request.httpMethod = "POST";
  request.timeoutInterval = ModelStallTimeout::seconds();
  request.addValue(apiKey, "x-api-key");
  request.addValue(configuration.apiVersion, "anthropic-version");
  request.addValue("application/json", "Content-Type");
  for (const auto& [name, value] : configuration.additionalHeaders) request.addValue(value, name);
  return request;
}

json AnthropicCompatibleProviderAdapter::formatTool(const LLMToolSchemaProviding& tool) {
  // The names of past calls in transformMessage go through the same sanitizer, so a tool keeps one
  // name in the schema list and in the history.
  return json{{"name", LLMToolNameSanitizer::sanitize(tool.name())},
              {"description", tool.toolDescription()},
              {"input_schema", tool.inputSchema()}};
}

json AnthropicCompatibleProviderAdapter::transformMessage(const LLMMessage& message) const {
  // Tested before anything else, so a message with a call id becomes a tool result whatever its
  // role or other parts. The messages API takes tool results inside user messages.
  if (message.toolCallID) {
    json block{{"type", "tool_result"}, {"tool_use_id", *message.toolCallID}};
    block["content"] = message.images.empty()
                           ? json(message.content)
                           : VisionMessageContentBuilder::anthropicBlocks(message.content, message.images);
    if (message.isError) block["is_error"] = true;
    // The content is a list even for this single block; buildRequestBody relies on that when it
    // merges neighbouring results.
    return json{{"role", "user"}, {"content", json::array({std::move(block)})}};
  }
  if (hasToolCalls(message)) {
    json blocks = reasoningAndTextBlocks(message);
    for (const LLMToolCall& call : *message.toolCalls) {
      const auto input = argumentsParser().parsedArguments(call.id, call.arguments);
      blocks.push_back(json{{"type", "tool_use"},
                            {"id", call.id},
                            {"name", LLMToolNameSanitizer::sanitize(call.name)},
                            {"input", input ? *input : json::object()}});
    }
    return json{{"role", "assistant"}, {"content", std::move(blocks)}};
  }
  if (hasRedactedThinking(message) || (message.reasoningContent && !message.reasoningContent->empty())) {
    return json{{"role", "assistant"}, {"content", reasoningAndTextBlocks(message)}};
  }
  json wire{{"role", toString(message.role)}};
  wire["content"] = message.images.empty()
                        ? json(message.content)
                        : VisionMessageContentBuilder::anthropicBlocks(message.content, message.images);
  return wire;
}

json AnthropicCompatibleProviderAdapter::buildRequestBody(const std::vector<LLMMessage>& messages,
                                                          std::string_view model,
                                                          const std::optional<LLMToolSchemaList>& tools,
                                                          std::string_view systemPrompt) const {
  argumentsParser().checkToolCalls(messages);

  std::string systemText;
  // Pointers into the caller's vector, which stays unchanged for the whole call; the indexes used
  // below count the messages without the system ones.
  std::vector<const LLMMessage*> conversation;
  for (const LLMMessage& message : messages) {
    if (message.role != MessageRole::system) {
      conversation.push_back(&message);
    } else if (!message.content.empty()) {
      // The separator is added only once some text is there, so "A", "" and "B" give "A", a blank
      // line and "B", with no blank line at either end.
      if (!systemText.empty()) systemText += "\n\n";
      systemText += message.content;
    }
  }
  if (systemText.empty()) systemText = std::string(systemPrompt);

  json wireMessages = json::array();
  std::size_t index = 0;
  while (index < conversation.size()) {
    const LLMMessage& message = *conversation[index];
    if (isToolResult(message)) {
      json blocks = json::array();
      // This loop moves the index past the whole run itself, which is why the branch ends in
      // continue and skips the increment at the bottom. Two results in a row give one user message
      // with two blocks.
      for (; index < conversation.size() && isToolResult(*conversation[index]); ++index) {
        json result = transformMessage(*conversation[index]);
        for (json& block : result["content"]) blocks.push_back(std::move(block));
      }
      wireMessages.push_back(json{{"role", "user"}, {"content", std::move(blocks)}});
      continue;
    }
    wireMessages.push_back(transformMessage(message));
    if (message.role == MessageRole::assistant && hasToolCalls(message)) {
      std::unordered_set<std::string> answered;
      // Looks ahead to the next assistant message or the end, passing over user messages, so a
      // result recorded after one still counts as an answer.
      for (std::size_t scan = index + 1;
           scan < conversation.size() && conversation[scan]->role != MessageRole::assistant; ++scan) {
        if (isToolResult(*conversation[scan])) answered.insert(*conversation[scan]->toolCallID);
      }
      // The API rejects a tool_use that has no tool_result in the message after it. With calls a
      // and b and a result for a only, b gets an error result here, directly behind the assistant
      // message.
      json interrupted = json::array();
      for (const LLMToolCall& call : *message.toolCalls) {
        if (answered.contains(call.id)) continue;
        interrupted.push_back(json{
            {"type", "tool_result"}, {"tool_use_id", call.id}, {"content", interruptedResult}, {"is_error", true}});
      }
      if (!interrupted.empty()) wireMessages.push_back(json{{"role", "user"}, {"content", std::move(interrupted)}});
    }
    ++index;
  }

  // Has to wait until the list is complete, since only its last message is marked.
  if (configuration.enablesPromptCaching) markCacheBreakpoint(wireMessages);

  json body = json::object();
  body["model"] = model;
  body["max_tokens"] = configuration.defaultMaxTokens;
  body["system"] = systemText;
  body["messages"] = std::move(wireMessages);
  if (auto entries = wire::toolEntries(tools, formatTool)) body["tools"] = std::move(*entries);
  return body;
}

json AnthropicCompatibleProviderAdapter::buildStreamingRequestBody(const std::vector<LLMMessage>& messages,
                                                                   std::string_view model,
                                                                   const std::optional<LLMToolSchemaList>& tools,
                                                                   std::string_view systemPrompt) const {
  json body = buildRequestBody(messages, model, tools, systemPrompt);
  body["stream"] = true;
  return body;
}

json AnthropicCompatibleProviderAdapter::buildStreamingRequestBody(const std::vector<LLMMessage>& messages,
                                                                   std::string_view model,
                                                                   const std::optional<LLMToolSchemaList>& tools,
                                                                   std::string_view systemPrompt,
                                                                   const LLMConfig& config) const {
  json body = buildStreamingRequestBody(LLMMessagePreparer::prepare(messages), model, tools, systemPrompt);
  AnthropicCompatibleGenerationOptionsApplier::apply(config, model, configuration.defaultMaxTokens, body);
  return body;
}

// Edits the body in place, and the order counts: the requested limit is set first, the thinking
// budget may then raise it, and the cap for older families comes last.
void AnthropicCompatibleGenerationOptionsApplier::apply(const LLMConfig& config, std::string_view model,
                                                        std::int64_t defaultMaxTokens, json& body) {
  if (config.temperature) body["temperature"] = *config.temperature;
  // buildRequestBody always sets "max_tokens", so for its bodies the default branch is not taken;
  // it serves a body that arrives without one.
  if (config.maxTokens) {
    body["max_tokens"] = *config.maxTokens;
  } else if (!body.contains("max_tokens")) {
    body["max_tokens"] = defaultMaxTokens;
  }

  const std::string lowerModel = platform::unicode::lowercased(model);
  // This is a list of exclusions: a model name that matches none of the markers counts as
  // supporting thinking.
  const bool supportsThinking =
      !containsAny(lowerModel, {"claude-3-5-", "claude-3-0-", "claude-3-opus", "claude-3-sonnet", "claude-3-haiku"});
  // Switching reasoning off means no thinking, whatever effort the request still carries.
  if (supportsThinking && !config.reasoningOff) {
    if (const auto budget = thinkingBudget(config.reasoningEffort)) {
      body["thinking"] = json{{"type", "enabled"}, {"budget_tokens", *budget}};
      const std::int64_t current = integerValue(body, "max_tokens").value_or(defaultMaxTokens);
      // The budget counts towards max_tokens, so the limit must exceed it. Effort "high" with a
      // limit of 4096 gives max(8192 + 1024, 4096) = 9216, while a limit of 20000 stays.
      body["max_tokens"] = std::max(*budget + 1024, current);
    }
  }

  // These three markers are also among the exclusions above, so the cap cannot cut a limit below a
  // thinking budget. A limit of 8000 becomes 4096 and 2000 stays; "claude-3-5-" names are not
  // capped.
  if (containsAny(lowerModel, {"claude-3-opus", "claude-3-sonnet", "claude-3-haiku"})) {
    if (const auto maxTokens = integerValue(body, "max_tokens"); maxTokens && *maxTokens > 4096)
      body["max_tokens"] = 4096;
  }
}

}  // namespace kivo::kit_llm
