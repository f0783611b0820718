#pragma once

// The chat-completions API format: the HTTP request, the request bodies, and the parsing of
// non-streamed answers and of stream events. The adapter is an immutable value; its only shared
// state is the process-wide tool-call arguments parser and the parse counter, both locked.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderConfiguration.hpp"
#include "KitLLM/Provider/LLMToolSchemaProviding.hpp"
#include "KitLLM/Records/LLMConfig.hpp"
#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLLM/Service/AdapterRetryDecision.hpp"
#include "KitLLM/Service/ProviderHTTPRequest.hpp"
#include "KitLLM/Service/ProviderRetryPolicy.hpp"
#include "KitLLM/Wire/ResponseTokenUsage.hpp"
#include "KitLLM/Wire/StreamChunk.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

class ToolCallArgumentsParser;

struct OpenAICompatibleProviderAdapter {
  // How many non-streamed answers were parsed, and how many of them on the main thread: a
  // diagnostic of where answers get parsed. Shared by every copy of an adapter.
  class ParseCounter {
   public:
    void record();
    std::int64_t count() const;
    std::int64_t mainThreadCount() const;
    void reset();

   private:
    mutable std::mutex lock_;
    std::int64_t total_ = 0;
    std::int64_t mainThreadHits_ = 0;
  };

  // The parts of a non-streamed answer.
  struct ParsedResponse {
    std::string content;
    std::optional<std::vector<LLMToolCall>> toolCalls;
    std::optional<std::string> reasoningContent;
    std::optional<std::vector<MessageImage>> images;
    std::optional<std::string> responseID;
    std::optional<std::string> stopReason;
    ResponseTokenUsage::Counts tokenUsage;

    friend bool operator==(const ParsedResponse&, const ParsedResponse&) = default;
  };

  using ReverseMap = std::unordered_map<std::string, std::string>;

  OpenAICompatibleProviderConfiguration configuration;
  std::shared_ptr<ParseCounter> responseParseCounter;

  explicit OpenAICompatibleProviderAdapter(
      OpenAICompatibleProviderConfiguration configuration,
      std::shared_ptr<ParseCounter> parseCounter = std::make_shared<ParseCounter>());

  // --- Request -------------------------------------------------------------------------------

  // POST to `url`, time-out 60 s, "Authorization: Bearer <key>", "Content-Type: application/json",
  // then the additional headers (a repeated name is appended to the earlier field). No body.
  ProviderHTTPRequest buildRequest(std::string_view url, std::string_view apiKey) const;

  // {"model", "messages", "stream": false, "tools" (only for a non-empty list)}. The messages are
  // used as given: their tool calls are checked first (LLMToolCallValidationError for the first
  // call whose arguments are not a JSON object), then tool results are paired with the calls that
  // asked for them and orphans are dropped. A non-empty system prompt is put first unless a system
  // message exists.
  nlohmann::json buildRequestBody(const std::vector<LLMMessage>& messages, std::string_view model,
                                  const std::optional<LLMToolSchemaList>& tools, std::string_view systemPrompt) const;

  // The prepared messages (LLMMessagePreparer), the body, "stream": true, "stream_options"
  // {"include_usage": true} when configured, then the generation options of `config`.
  nlohmann::json buildStreamingRequestBody(const std::vector<LLMMessage>& messages, std::string_view model,
                                           const std::optional<LLMToolSchemaList>& tools, std::string_view systemPrompt,
                                           const LLMConfig& config) const;

  // The body with "stream": true (and the stream options); messages unchanged, no generation options.
  nlohmann::json buildStreamingRequestBody(const std::vector<LLMMessage>& messages, std::string_view model,
                                           const std::optional<LLMToolSchemaList>& tools,
                                           std::string_view systemPrompt) const;

  // The body of `buildRequestBody` (`stream` false) or of the five-argument
  // `buildStreamingRequestBody` (`stream` true), generation options of `config` included, as the
  // text the JSON writer gives for it with sorted keys, byte for byte; the messages are written
  // straight into the text instead of being built as a document first.
  std::string requestBodyText(const std::vector<LLMMessage>& messages, std::string_view model,
                              const std::optional<LLMToolSchemaList>& tools, std::string_view systemPrompt,
                              const LLMConfig& config, bool stream) const;

  // One message in its wire form.
  nlohmann::json transformMessage(const LLMMessage& message) const;
  // The same message appended to `out` as its compact JSON text with sorted keys.
  void appendMessageText(const LLMMessage& message, std::string& out) const;

  // {"type": "function", "function": {"name": sanitised, "description", "parameters"}}.
  static nlohmann::json formatTool(const LLMToolSchemaProviding& tool);

  // Whether a failed request is tried again: `LLMServiceError::requestFailed` by its status (else
  // `statusCode`), other `LLMServiceError`s never, `VendorAPIError::httpStatus` by its status with
  // its own retry-after (else `retryAfter`), an `LLMHTTPErrorProviding` error by its status, and
  // anything else by the transport rule on the error's `code()`.
  template <typename Error>
  static ProviderRetryDecision retryDecision(const Error& error, std::optional<std::int64_t> statusCode,
                                             std::int64_t attempt, std::int64_t maxAttempts,
                                             std::optional<double> retryAfter) {
    return adapterRetryDecision(error, statusCode, attempt, maxAttempts, retryAfter);
  }

  // --- Answers -------------------------------------------------------------------------------

  // Fails with OpenAICompatibleProviderError (an error body, or no choices) or with the JsonError of
  // an unreadable body. Tool names go back through `reverseMap`. Records one parse.
  ParsedResponse parseResponse(platform::foundation::ByteView data, const std::optional<ReverseMap>& reverseMap) const;

  // The chunks of one server-sent event; never fails (unreadable data gives no chunks). The event's
  // JSON is read with the fast event reader, or with the full parser where the reader leaves it.
  std::vector<StreamChunk> parseStreamChunks(platform::foundation::ByteView data) const;
  // The same chunks in `chunks` (emptied first), which keeps its memory from event to event, of a
  // block ServerSentEventFramer handed out, where it stands: UTF-8 already, so it is not checked
  // again, and followed by the framer's zero bytes, so that its JSON is read there. An event whose
  // one chunk would be a text or reasoning delta is answered as its StreamTextDelta instead,
  // `chunks` left empty, for the caller to fold at once (StreamingAccumulator::fold).
  std::optional<StreamTextDelta> parseFramedStreamEvent(platform::foundation::ByteView data,
                                                        std::vector<StreamChunk>& chunks) const;
  // The same chunks, the JSON always read with the full parser.
  std::vector<StreamChunk> parseStreamChunksWithFullParser(platform::foundation::ByteView data) const;

  // Usage map readers (the "usage" object of one event; null or a non-object gives absent counts).
  static std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> inputOutputTokens(
      const nlohmann::json* usage);
  static std::optional<std::int64_t> cacheWriteInputTokens(const nlohmann::json* usage);
  static std::optional<std::int64_t> cacheReadInputTokens(const nlohmann::json* usage);

  // The adapter's process-wide tool-call arguments parser.
  static ToolCallArgumentsParser& argumentsParser();

 private:
  nlohmann::json documentBody(const std::vector<LLMMessage>& messages, std::string_view model,
                              const std::optional<LLMToolSchemaList>& tools, std::string_view systemPrompt,
                              bool stream) const;

  // Appends the chunks of one event to `chunks`; with `textDelta`, a text delta the fast reader read
  // into it instead.
  void streamChunks(platform::foundation::ByteView data, bool fastReader, std::vector<StreamChunk>& chunks,
                    bool framed = false, std::optional<StreamTextDelta>* textDelta = nullptr) const;
};

// Writes the generation options of a chat-completions request into its body.
struct OpenAICompatibleGenerationOptionsApplier {
  // "temperature"; the token limit under "max_completion_tokens" (models whose name starts with
  // "o" or contains "gpt-5") or "max_tokens"; "reasoning_effort" for models that accept it, or,
  // with reasoning switched off, what the model's off strategy asks for. Never fails.
  static void apply(const LLMConfig& config, std::string_view model,
                    const std::vector<std::string>& additionalReasoningEfforts, nlohmann::json& body);
};

}  // namespace kivo::kit_llm
