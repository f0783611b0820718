#pragma once

// The messages API format: the HTTP request, the request bodies (system text, typed content
// blocks, prompt caching, extended thinking), and the parsing of non-streamed answers and of stream
// events. The adapter is an immutable value; its only shared state is the process-wide tool-call
// arguments parser, which locks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KitLLM/Messages/AnthropicCompatibleProviderConfiguration.hpp"
#include "KitLLM/Provider/LLMToolSchemaProviding.hpp"
#include "KitLLM/Records/LLMConfig.hpp"
#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLLM/Records/LLMRedactedThinkingBlock.hpp"
#include "KitLLM/Service/AdapterRetryDecision.hpp"
#include "KitLLM/Service/ProviderHTTPRequest.hpp"
#include "KitLLM/Wire/ResponseTokenUsage.hpp"
#include "KitLLM/Wire/StreamChunk.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

class ToolCallArgumentsParser;

struct AnthropicCompatibleProviderAdapter {
  // The parts of a non-streamed answer.
  struct ParsedResponse {
    std::string content;
    std::optional<std::vector<LLMToolCall>> toolCalls;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    std::optional<std::int64_t> cachedInputTokens;
    std::optional<std::int64_t> cacheWriteInputTokens;
    std::optional<std::int64_t> cacheTotalInputTokens;
    std::optional<std::string> responseID;
    std::optional<std::string> stopReason;
    std::vector<LLMRedactedThinkingBlock> redactedThinking;
    std::optional<std::string> reasoningContent;
    std::optional<std::string> thinkingSignature;
    ResponseTokenUsage::Counts tokenUsage;

    friend bool operator==(const ParsedResponse&, const ParsedResponse&) = default;
  };

  using ReverseMap = std::unordered_map<std::string, std::string>;

  AnthropicCompatibleProviderConfiguration configuration;

  explicit AnthropicCompatibleProviderAdapter(AnthropicCompatibleProviderConfiguration configuration)
      : configuration(std::move(configuration)) {}

  // --- Request -------------------------------------------------------------------------------

  // POST to `url`, time-out 60 s, "x-api-key", "anthropic-version", "Content-Type:
  // application/json", then the additional headers (a repeated name carries both values). No body.
  ProviderHTTPRequest buildRequest(std::string_view url, std::string_view apiKey) const;

  // {"model", "max_tokens": defaultMaxTokens, "system", "messages", "tools" (non-empty lists only)}.
  // Tool calls are checked first (LLMToolCallValidationError for the first whose arguments are not
  // a JSON object). System messages join, non-empty, with blank lines into "system" (else the
  // system prompt); consecutive tool results merge into one user message; calls left without a
  // result get an interrupted result; with prompt caching the last message is marked.
  nlohmann::json buildRequestBody(const std::vector<LLMMessage>& messages, std::string_view model,
                                  const std::optional<LLMToolSchemaList>& tools, std::string_view systemPrompt) const;

  // The body with "stream": true.
  nlohmann::json buildStreamingRequestBody(const std::vector<LLMMessage>& messages, std::string_view model,
                                           const std::optional<LLMToolSchemaList>& tools,
                                           std::string_view systemPrompt) const;

  // The prepared messages (LLMMessagePreparer), the body, "stream": true, then the generation
  // options of `config`.
  nlohmann::json buildStreamingRequestBody(const std::vector<LLMMessage>& messages, std::string_view model,
                                           const std::optional<LLMToolSchemaList>& tools, std::string_view systemPrompt,
                                           const LLMConfig& config) const;

  // {"name": sanitised, "description", "input_schema"}.
  static nlohmann::json formatTool(const LLMToolSchemaProviding& tool);

  // One message in its wire form (never fails: arguments that are not an object give "input" {}).
  nlohmann::json transformMessage(const LLMMessage& message) const;

  // The same rule as the chat-completions adapter's (see AdapterRetryDecision.hpp).
  template <typename Error>
  static ProviderRetryDecision retryDecision(const Error& error, std::optional<std::int64_t> statusCode,
                                             std::int64_t attempt, std::int64_t maxAttempts,
                                             std::optional<double> retryAfter) {
    return adapterRetryDecision(error, statusCode, attempt, maxAttempts, retryAfter);
  }

  // --- Answers -------------------------------------------------------------------------------

  // Fails with AnthropicCompatibleProviderError::apiError for an error body and with the JsonError
  // of an unreadable one. Tool names go back through `reverseMap`.
  ParsedResponse parseResponse(platform::foundation::ByteView data, const std::optional<ReverseMap>& reverseMap) const;

  // At most one chunk per server-sent event. Unreadable data gives no chunk or an error chunk; the
  // only failure is a whole error body ({"error": {"message"}}) sent in place of a stream, which
  // fails with AnthropicCompatibleProviderError::apiError. The event's JSON is read with the fast
  // event reader, or with the full parser where the reader leaves it.
  std::optional<StreamChunk> parseStreamChunk(platform::foundation::ByteView data) const;
  // The same chunk without its raw event (which is always the whole of `data`), for a caller that
  // keeps the event's text itself.
  std::optional<StreamChunk> parseStreamChunkWithoutRawEvent(platform::foundation::ByteView data) const;
  // The same into `chunk` (emptied first), made where it stands rather than moved there, for a
  // caller that parses every event of a stream, of a block ServerSentEventFramer handed out, where
  // it stands: UTF-8 already, so it is not checked again, and followed by the framer's zero bytes,
  // so that its JSON is read there. A text or reasoning delta is answered as its StreamTextDelta
  // instead, `chunk` left empty, for the caller to fold at once (StreamingAccumulator::fold).
  std::optional<StreamTextDelta> parseFramedStreamEvent(platform::foundation::ByteView data,
                                                        std::optional<StreamChunk>& chunk) const;
  // The same chunk, the JSON always read with the full parser.
  std::optional<StreamChunk> parseStreamChunkWithFullParser(platform::foundation::ByteView data) const;

  // Usage map readers (the "usage" object of one event; null or a non-object gives nothing).
  static std::optional<std::int64_t> cacheWriteInputTokens(const nlohmann::json* usage);
  static std::optional<std::int64_t> cacheReadInputTokens(const nlohmann::json* usage);

  // The process-wide tool-call arguments parser of the messages format.
  static ToolCallArgumentsParser& argumentsParser();

 private:
  // The chunk of `data` into the empty `chunk`; with `textDelta`, a text delta the fast reader read
  // into it instead.
  void streamChunk(platform::foundation::ByteView data, bool fastReader, std::optional<StreamChunk>& chunk,
                   bool framed = false, std::optional<StreamTextDelta>* textDelta = nullptr) const;
};

// Writes the generation options of a messages-format request into its body.
struct AnthropicCompatibleGenerationOptionsApplier {
  // "temperature"; "max_tokens" (the config's, else the default when the body has none);
  // "thinking" with the effort's budget for models that support it, raising "max_tokens" to budget
  // + 1024; never when reasoning is switched off. Older model families are capped at 4096 output
  // tokens. Never fails.
  static void apply(const LLMConfig& config, std::string_view model, std::int64_t defaultMaxTokens,
                    nlohmann::json& body);
};

}  // namespace kivo::kit_llm
