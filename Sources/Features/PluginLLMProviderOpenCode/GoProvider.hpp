#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "KitLLM/Wire/ResponseTokenUsage.hpp"
#include "KitLLM/Wire/StreamChunk.hpp"
#include "KitUserModels/UserModelEditableProvider.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::plugin_llm_provider_open_code {

// The OpenCode Go subscription: one provider whose 22 built-in models are served at three
// endpoints of one service, each model in its own wire format. Every request is routed by the kind
// of its model: chat completions and messages through the kit's adapters, the responses format
// built and parsed here. All three kinds of stream are folded by one GoStreamingAccumulator, which
// hands only text and reasoning deltas to the caller; tool calls and counts come with the response.
//
// A model that is not in the built-in table (a user's own model, a different letter case) fails
// before the key is read and before anything is sent. Everything else — id, model list with the
// user's models, keys, user-model editing — is the base classes'.
//
// Made with std::make_shared: a request holds the provider until it ends.
class GoProvider final : public kit_user_models::UserModelEditableProvider,
                         public logging_kit::SuperLog<GoProvider>,
                         public std::enable_shared_from_this<GoProvider> {
 public:
  // The wire format of a model.
  enum class Kind { responses, openAI, anthropic };

  static constexpr std::string_view providerID = "opencode-go";
  // The service's built-in API origin; the provider host settings may name another.
  static constexpr std::string_view defaultAPIOrigin = "https://opencode.ai";
  static constexpr std::string_view adapterBasePath = "/zen/go/v1";
  static constexpr std::string_view responsesPath = "/zen/go/v1/responses";
  static constexpr std::string_view messagesPath = "/zen/go/v1/messages";
  static constexpr std::string_view chatCompletionsPath = "/zen/go/v1/chat/completions";

  // `apiOrigin` is "scheme://host[:port]" without a trailing "/".
  explicit GoProvider(std::shared_ptr<kit_llm::VendorAPIService> apiService,
                      std::string apiOrigin = std::string(defaultAPIOrigin));

  static std::string emoji() { return "🚀"; }

  // Model id → kind, the 22 built-in models exactly (case-sensitive, whole id).
  static const std::unordered_map<std::string, Kind>& modelKinds();

  const std::string& apiOrigin() const noexcept { return apiOrigin_; }

  platform::async::Task<kit_llm::LLMResponse> send(kit_llm::LLMRequest request) override;
  platform::async::Task<kit_llm::LLMResponse> stream(kit_llm::LLMRequest request, ChunkHandler onChunk) override;

  // The stored key, read without blocking the main actor; VendorAPIError::missingAPIKey naming
  // "OpenCode Go" when there is none.
  platform::async::Task<std::string> resolveAPIKey() const;

  // --- The responses format ------------------------------------------------------------------

  // {"model", "input", "stream" (streams only), "tools" (a non-empty list only), "reasoning"
  // {"effort"} (an effort only)}; no "instructions": system messages are input items.
  static nlohmann::json responsesRequestBody(const kit_llm::LLMRequest& request, const std::string& model,
                                             const std::optional<kit_llm::LLMToolSchemaList>& tools,
                                             const std::optional<std::string>& effort, bool stream);
  // One item per message, in order: an assistant message with calls becomes its text (when not
  // empty) and one "function_call" per call; a tool message with a call id a "function_call_output";
  // any other message {"role", "content"}.
  static nlohmann::json responsesInputItems(const std::vector<kit_llm::LLMMessage>& messages);
  // A non-streamed answer: its text, its function calls under their own names and its counts.
  // Throws the JSON error of a body that does not parse, and VendorAPIError::requestFailed for an
  // answer whose status is "failed" and that carries an error message.
  static kit_llm::LLMResponse decodeResponsesBody(platform::foundation::ByteView data, const ToolNameMap& toolNameMap,
                                                  const std::string& model);
  struct ResponsesOutput {
    std::string text;
    std::optional<std::vector<kit_llm::LLMToolCall>> toolCalls;
  };
  static ResponsesOutput extractResponsesOutput(const nlohmann::json& body, const ToolNameMap& toolNameMap);
  static std::optional<std::vector<kit_llm::LLMToolCall>> extractFunctionCalls(const nlohmann::json& body,
                                                                               const ToolNameMap& toolNameMap);
  // The five counts of a body's "usage" object (all absent without one, or for a body that does not
  // parse). Messages style reads only "input_tokens" / "output_tokens"; the other style falls back
  // to "prompt_tokens" / "completion_tokens". The cache total is the input count.
  static kit_llm::ResponseTokenUsage::Counts extractUsage(platform::foundation::ByteView data, bool messagesStyle);
  // Zero or one chunk for one event block of a responses stream; never fails.
  static std::vector<kit_llm::StreamChunk> parseResponsesEvent(platform::foundation::ByteView data,
                                                               const ToolNameMap& toolNameMap);
  // "response"."error"."message", else "error"."message", else "message", else
  // "Responses stream failed".
  static std::string responsesErrorMessage(const nlohmann::json& event);
  // The response's "incomplete_details" when it is an object.
  static const nlohmann::json* incompleteDetails(const nlohmann::json& response);

 private:
  std::string apiOrigin_;
};

}  // namespace kivo::plugin_llm_provider_open_code
