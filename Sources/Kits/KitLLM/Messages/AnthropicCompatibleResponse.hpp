#pragma once

// The records a non-streamed messages-format answer and an error body are read into. Reading is
// strict: a required key that is missing or null, or any listed key holding another kind of value
// (an "id" given as a number, an "input" given as a list), makes the whole body unreadable
// (`platform::json::JsonError`). Unlisted keys are ignored.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitLLM/Wire/ResponseTokenUsage.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// Any JSON value inside a tool call's "input". Whole numbers are kept as integers (1.0 reads as 1),
// every other value as it is; decoding never fails.
struct AnthropicCompatibleAnyValue {
  static nlohmann::json decode(const nlohmann::json& value);
};

struct AnthropicCompatibleResponse {
  struct ContentBlock {
    std::string type;  // "type", required
    std::optional<std::string> text;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::shared_ptr<const nlohmann::json> input;  // "input": an object, or null when absent
    std::optional<std::string> thinking;
    std::optional<std::string> signature;
    std::optional<std::string> data;
  };

  // All keys optional; the twenty counts of ResponseTokenUsage::UsageFields.
  struct Usage : ResponseTokenUsage::UsageFields {};

  std::vector<ContentBlock> content;  // "content", required
  std::optional<std::string> id;
  std::optional<std::string> stopReason;  // "stop_reason"
  std::optional<Usage> usage;

  static AnthropicCompatibleResponse decode(const nlohmann::json& body);
};

// {"error": {"message": text}}, both required.
struct AnthropicCompatibleErrorResponse {
  struct APIError {
    std::string message;
  };
  APIError error;

  static AnthropicCompatibleErrorResponse decode(const nlohmann::json& body);
};

// The messages-format adapter's error; `what()` is the server's message or "No content in response".
class AnthropicCompatibleProviderError : public std::runtime_error {
 public:
  enum class Kind { apiError, noContent };

  static AnthropicCompatibleProviderError apiError(std::string message);
  static AnthropicCompatibleProviderError noContent();

  Kind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }

  friend bool operator==(const AnthropicCompatibleProviderError& a,
                         const AnthropicCompatibleProviderError& b) noexcept {
    return a.kind_ == b.kind_ && a.message_ == b.message_;
  }

 private:
  AnthropicCompatibleProviderError(Kind kind, std::string message);

  Kind kind_;
  std::string message_;
};

}  // namespace kivo::kit_llm
