#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace kivo::kit_llm {

// The error of settings validation and of a failed request; `what()` is the fixed English
// description.
class LLMServiceError : public std::exception {
 public:
  enum class Kind {
    temperatureOutOfRange,  // "Temperature should be between 0 and 2, current: 2.5"
    maxTokensInvalid,       // "Max tokens should be greater than 0, current: 0"
    providerNotFound,       // "Provider not found: <id>"
    invalidBaseURL,         // "Invalid Base URL: <text>"
    requestFailed,          // the message itself
    apiKeyEmpty,            // "API Key cannot be empty"
    modelEmpty,             // "Model name cannot be empty"
    providerIdEmpty,        // "Provider ID cannot be empty"
    cancelled,              // "Cancelled"
  };

  static LLMServiceError temperatureOutOfRange(double temperature);
  static LLMServiceError maxTokensInvalid(std::int64_t maxTokens);
  static LLMServiceError providerNotFound(std::string providerId);
  static LLMServiceError invalidBaseURL(std::string text);
  static LLMServiceError requestFailed(std::string message, std::optional<std::int64_t> statusCode = std::nullopt);
  static LLMServiceError apiKeyEmpty();
  static LLMServiceError modelEmpty();
  static LLMServiceError providerIdEmpty();
  static LLMServiceError cancelled();

  Kind kind() const noexcept { return kind_; }
  // The payloads: the temperature, the token count, the text of the four text cases, and the status
  // code of `requestFailed`.
  double temperature() const noexcept { return number_; }
  std::int64_t maxTokens() const noexcept { return integer_; }
  const std::string& text() const noexcept { return text_; }
  std::optional<std::int64_t> statusCode() const noexcept { return statusCode_; }

  const std::string& errorDescription() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // False for `requestFailed` only.
  bool isNonRetryable() const noexcept { return kind_ != Kind::requestFailed; }

  friend bool operator==(const LLMServiceError& a, const LLMServiceError& b) noexcept;

 private:
  LLMServiceError(Kind kind, std::string description);

  Kind kind_;
  double number_ = 0;
  std::int64_t integer_ = 0;
  std::string text_;
  std::optional<std::int64_t> statusCode_;
  std::string description_;
};

}  // namespace kivo::kit_llm
