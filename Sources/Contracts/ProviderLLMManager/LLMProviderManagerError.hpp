#pragma once

#include <exception>
#include <string>

namespace kivo::provider_llm_manager {

// The LLM manager's error. what() is the text shown to users:
// - providerNotFound: "LLM provider 未注册: " + the provider id
// - modelNotFound: "LLM model ID 未注册: " + the encoded model id
// - emptyProviderID: "LLM provider 声明的 id 为空"
// - noProviderConfigured: "没有已注册的 LLM provider"
// Equal when the case and the payload are.
class LLMProviderManagerError : public std::exception {
 public:
  enum class Kind { providerNotFound, modelNotFound, emptyProviderID, noProviderConfigured };

  static LLMProviderManagerError providerNotFound(std::string providerID);
  static LLMProviderManagerError modelNotFound(std::string modelID);
  static LLMProviderManagerError emptyProviderID();
  static LLMProviderManagerError noProviderConfigured();

  Kind kind() const noexcept { return kind_; }
  const std::string& payload() const noexcept { return payload_; }
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const LLMProviderManagerError& a, const LLMProviderManagerError& b) noexcept {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_;
  }

 private:
  LLMProviderManagerError(Kind kind, std::string payload, std::string description)
      : kind_(kind), payload_(std::move(payload)), description_(std::move(description)) {}

  Kind kind_;
  std::string payload_;
  std::string description_;
};

}  // namespace kivo::provider_llm_manager
