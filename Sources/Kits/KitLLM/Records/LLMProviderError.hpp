#pragma once

#include <exception>
#include <string>

namespace kivo::kit_llm {

// The provider-level failure. what():
// - providerUnavailable: "LLM provider unavailable: " + message
// - notConfigured: "LLM provider is not configured"
// - emptyResponse: "LLM provider returned an empty response"
class LLMProviderError : public std::exception {
 public:
  enum class Kind { providerUnavailable, notConfigured, emptyResponse };

  static LLMProviderError providerUnavailable(std::string message);
  static LLMProviderError notConfigured();
  static LLMProviderError emptyResponse();

  Kind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }  // providerUnavailable only
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const LLMProviderError& a, const LLMProviderError& b) noexcept {
    return a.kind_ == b.kind_ && a.message_ == b.message_;
  }

 private:
  LLMProviderError(Kind kind, std::string message, std::string description)
      : kind_(kind), message_(std::move(message)), description_(std::move(description)) {}

  Kind kind_;
  std::string message_;
  std::string description_;
};

}  // namespace kivo::kit_llm
