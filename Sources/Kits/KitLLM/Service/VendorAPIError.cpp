/*
 * Builds each error value through a named factory and gives the two API-key kinds the extra
 * strings an error renderer reads. The factories write the full user text into description_ at
 * creation, so what() only returns a stored string and formats nothing. Equality leaves
 * description_ out, because the compared fields already determine it.
 */
#include "KitLLM/Service/VendorAPIError.hpp"

namespace kivo::kit_llm {

VendorAPIError VendorAPIError::missingAPIKey(std::string providerName) {
  VendorAPIError error(Kind::missingAPIKey);
  // The text is composed before the move below, since a moved-from string no longer holds a
  // dependable value. The other factories that take strings keep the same order.
  error.description_ = "「" + providerName + "」尚未配置 API Key";
  error.text_ = std::move(providerName);
  return error;
}

VendorAPIError VendorAPIError::apiKeyAccessFailed(std::string provider, std::string detail) {
  VendorAPIError error(Kind::apiKeyAccessFailed);
  error.description_ = "读取「" + provider + "」API Key 失败：" + detail;
  error.text_ = std::move(provider);
  error.detail_ = std::move(detail);
  return error;
}

VendorAPIError VendorAPIError::invalidBaseURL(std::string address) {
  VendorAPIError error(Kind::invalidBaseURL);
  error.description_ = "无效的 API 地址：" + address;
  error.text_ = std::move(address);
  return error;
}

VendorAPIError VendorAPIError::httpStatus(int statusCode, std::string summary, std::optional<double> retryAfterSeconds,
                                          std::optional<std::string> vendorMessage) {
  VendorAPIError error(Kind::httpStatus);
  // An empty vendor message becomes an absent one, so the summary is shown and both forms compare
  // equal: status 429 with summary "busy" and message "" reads "服务返回 HTTP 429：busy".
  if (vendorMessage && vendorMessage->empty()) vendorMessage.reset();
  error.description_ =
      "服务返回 HTTP " + std::to_string(statusCode) + "：" + (vendorMessage ? *vendorMessage : summary);
  error.vendorMessage_ = std::move(vendorMessage);
  error.statusCode_ = statusCode;
  error.text_ = std::move(summary);
  error.retryAfterSeconds_ = retryAfterSeconds;
  return error;
}

VendorAPIError VendorAPIError::requestFailed(std::string message) {
  VendorAPIError error(Kind::requestFailed);
  error.description_ = "请求失败：" + message;
  error.text_ = std::move(message);
  return error;
}

VendorAPIError VendorAPIError::decodingFailed(std::string message) {
  VendorAPIError error(Kind::decodingFailed);
  error.description_ = "响应解析失败：" + message;
  error.text_ = std::move(message);
  return error;
}

VendorAPIError VendorAPIError::emptyResponse() {
  VendorAPIError error(Kind::emptyResponse);
  error.description_ = "服务返回了空响应";
  return error;
}

VendorAPIError VendorAPIError::incompleteStream() {
  VendorAPIError error(Kind::incompleteStream);
  error.description_ = "流式响应在收到结束信号前中断";
  return error;
}

std::optional<std::string> VendorAPIError::renderKind() const {
  switch (kind_) {
    case Kind::missingAPIKey:
      return std::string(LLMErrorRenderKind::apiKeyMissing);
    case Kind::apiKeyAccessFailed:
      return std::string(LLMErrorRenderKind::apiKeyAccessFailed);
    // A kind added later lands here silently and gets no render kind until it has its own case.
    default:
      return std::nullopt;
  }
}

std::optional<std::string> VendorAPIError::rawErrorDetail() const {
  switch (kind_) {
    case Kind::missingAPIKey:
      return "Missing API key for: " + text_;
    case Kind::apiKeyAccessFailed:
      // An empty detail still comes back as a present value, unlike the nullopt of the other
      // kinds.
      return detail_;
    default:
      return std::nullopt;
  }
}

}  // namespace kivo::kit_llm
