#pragma once

#include <exception>
#include <optional>
#include <string>

#include "KitLLM/Records/LLMErrorRenderInfo.hpp"

namespace kivo::kit_llm {

// The error of everything that talks to a cloud model service. what() is the text users see:
// - missingAPIKey: "「<provider>」尚未配置 API Key"
// - apiKeyAccessFailed: "读取「<provider>」API Key 失败：<detail>"
// - invalidBaseURL: "无效的 API 地址：<address>"
// - httpStatus: "服务返回 HTTP <code>：<message>", the vendor's own message when its error body
//   gave one, else the summary (the retry hint is never shown)
// - requestFailed: "请求失败：<message>"
// - decodingFailed: "响应解析失败：<message>"
// - emptyResponse: "服务返回了空响应"
// - incompleteStream: "流式响应在收到结束信号前中断"
// The two API-key cases carry a render kind and a raw detail (LLMErrorRenderInfo). Equality compares
// the case and every carried value, an absent retry hint included.
class VendorAPIError : public std::exception, public LLMErrorRenderInfo {
 public:
  enum class Kind {
    missingAPIKey,
    apiKeyAccessFailed,
    invalidBaseURL,
    httpStatus,
    requestFailed,
    decodingFailed,
    emptyResponse,
    incompleteStream,
  };

  static VendorAPIError missingAPIKey(std::string providerName);
  static VendorAPIError apiKeyAccessFailed(std::string provider, std::string detail);
  static VendorAPIError invalidBaseURL(std::string address);
  static VendorAPIError httpStatus(int statusCode, std::string summary,
                                   std::optional<double> retryAfterSeconds = std::nullopt,
                                   std::optional<std::string> vendorMessage = std::nullopt);
  static VendorAPIError requestFailed(std::string message);
  static VendorAPIError decodingFailed(std::string message);
  static VendorAPIError emptyResponse();
  static VendorAPIError incompleteStream();

  Kind kind() const noexcept { return kind_; }
  // The carried text: the provider name (missingAPIKey, apiKeyAccessFailed), the address, the
  // summary (httpStatus) or the message; empty for the cases without one.
  const std::string& text() const noexcept { return text_; }
  const std::string& provider() const noexcept { return text_; }
  const std::string& detail() const noexcept { return detail_; }  // apiKeyAccessFailed
  int statusCode() const noexcept { return statusCode_; }         // httpStatus
  const std::string& summary() const noexcept { return text_; }   // httpStatus
  std::optional<double> retryAfterSeconds() const noexcept { return retryAfterSeconds_; }
  // httpStatus: the "error" → "message" (or top-level "message") text of the error body.
  const std::optional<std::string>& vendorMessage() const noexcept { return vendorMessage_; }

  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // "llm-provider-api-key-missing" / "llm-provider-api-key-access-failed" for the two key cases.
  std::optional<std::string> renderKind() const override;
  // "Missing API key for: <provider>" for missingAPIKey, the detail for apiKeyAccessFailed.
  std::optional<std::string> rawErrorDetail() const override;

  friend bool operator==(const VendorAPIError& a, const VendorAPIError& b) noexcept {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.detail_ == b.detail_ && a.statusCode_ == b.statusCode_ &&
           a.retryAfterSeconds_ == b.retryAfterSeconds_ && a.vendorMessage_ == b.vendorMessage_;
  }

 private:
  explicit VendorAPIError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string text_;
  std::string detail_;
  int statusCode_ = 0;
  std::optional<double> retryAfterSeconds_;
  std::optional<std::string> vendorMessage_;
  std::string description_;
};

// A key save that failed on every keychain. what(): "The API key could not be saved to the keyring."
// Its one case carries nothing, so any two values are equal.
class VendorAPIKeyStorageError : public std::exception {
 public:
  enum class Kind { writeFailed };

  static VendorAPIKeyStorageError writeFailed() { return {}; }

  Kind kind() const noexcept { return Kind::writeFailed; }
  const char* what() const noexcept override { return "The API key could not be saved to the keyring."; }

  friend bool operator==(const VendorAPIKeyStorageError&, const VendorAPIKeyStorageError&) noexcept { return true; }
};

}  // namespace kivo::kit_llm

template <>
struct std::hash<kivo::kit_llm::VendorAPIKeyStorageError> {
  std::size_t operator()(const kivo::kit_llm::VendorAPIKeyStorageError&) const noexcept { return 0; }
};
