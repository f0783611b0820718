#pragma once

// The records a non-streamed chat-completions answer and an error body are read into. Reading is
// strict: a required key that is missing or null, or any listed key holding another kind of value,
// makes the whole body unreadable (`platform::json::JsonError`). Unlisted keys are ignored.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitLLM/Wire/ResponseTokenUsage.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

struct OpenAICompatibleResponse {
  struct ToolCallData {
    struct Function {
      std::string name;       // "name", required
      std::string arguments;  // "arguments", required (the JSON arguments as text)
    };
    std::string id;     // "id", required
    Function function;  // "function", required
  };

  struct ImageData {
    struct ImageURLData {
      std::optional<std::string> url;  // "url"
    };
    std::optional<std::string> type;       // "type" (not used)
    std::optional<ImageURLData> imageURL;  // "image_url"
  };

  struct Message {
    std::optional<std::string> content;                  // "content"
    std::optional<std::vector<ToolCallData>> toolCalls;  // "tool_calls"
    std::optional<std::string> reasoningContent;         // "reasoning_content", else "reasoning"
    std::optional<std::vector<ImageData>> images;        // "images"
    std::optional<std::string> refusal;                  // "refusal"
  };

  struct Choice {
    Message message;                          // "message", required
    std::optional<std::string> finishReason;  // "finish_reason"
  };

  // The usage keys of ResponseTokenUsage::UsageFields plus "total_tokens", which no count uses.
  struct Usage : ResponseTokenUsage::UsageFields {
    std::optional<std::int64_t> totalTokens;
  };

  std::vector<Choice> choices;  // "choices", required
  std::optional<std::string> id;
  std::optional<Usage> usage;

  static OpenAICompatibleResponse decode(const nlohmann::json& body);
};

// {"error": {"message": text}}, both required.
struct OpenAICompatibleErrorResponse {
  struct APIError {
    std::string message;
  };
  APIError error;

  static OpenAICompatibleErrorResponse decode(const nlohmann::json& body);
};

// The chat-completions adapter's error; `what()` is the server's message or "No choices in response".
class OpenAICompatibleProviderError : public std::runtime_error {
 public:
  enum class Kind { apiError, noChoices };

  static OpenAICompatibleProviderError apiError(std::string message);
  static OpenAICompatibleProviderError noChoices();

  Kind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }

  friend bool operator==(const OpenAICompatibleProviderError& a, const OpenAICompatibleProviderError& b) noexcept {
    return a.kind_ == b.kind_ && a.message_ == b.message_;
  }

 private:
  OpenAICompatibleProviderError(Kind kind, std::string message);

  Kind kind_;
  std::string message_;
};

}  // namespace kivo::kit_llm
