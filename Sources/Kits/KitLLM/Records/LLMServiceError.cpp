/*
 * Creates the service errors through one factory per kind, each fixing the description at once and
 * storing the payload beside it. Equality looks at the kind and then at the payload that kind
 * carries.
 */
#include "KitLLM/Records/LLMServiceError.hpp"

#include <charconv>
#include <cmath>

namespace kivo::kit_llm {

namespace {

// The shortest text that reads back to the same double, with ".0" after a whole number.
std::string shortestDecimal(double value) {
  // These must return before the ".0" rule, which would otherwise turn "nan" into "nan.0" and
  // "inf" into "inf.0".
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  // The shortest form of a double takes far fewer than 64 characters, so the result's error code
  // needs no check.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // 3 becomes "3.0"; 2.5 has its point and 1e+30 its exponent, so both stay as they are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

LLMServiceError::LLMServiceError(Kind kind, std::string description)
    : kind_(kind), description_(std::move(description)) {}

LLMServiceError LLMServiceError::temperatureOutOfRange(double temperature) {
  LLMServiceError error(Kind::temperatureOutOfRange,
                        "Temperature should be between 0 and 2, current: " + shortestDecimal(temperature));
  error.number_ = temperature;
  return error;
}

LLMServiceError LLMServiceError::maxTokensInvalid(std::int64_t maxTokens) {
  LLMServiceError error(Kind::maxTokensInvalid,
                        "Max tokens should be greater than 0, current: " + std::to_string(maxTokens));
  error.integer_ = maxTokens;
  return error;
}

LLMServiceError LLMServiceError::providerNotFound(std::string providerId) {
  // The description is built first, because the next line moves the id away. The two factories
  // below depend on the same order.
  LLMServiceError error(Kind::providerNotFound, "Provider not found: " + providerId);
  error.text_ = std::move(providerId);
  return error;
}

LLMServiceError LLMServiceError::invalidBaseURL(std::string text) {
  LLMServiceError error(Kind::invalidBaseURL, "Invalid Base URL: " + text);
  error.text_ = std::move(text);
  return error;
}

LLMServiceError LLMServiceError::requestFailed(std::string message, std::optional<std::int64_t> statusCode) {
  LLMServiceError error(Kind::requestFailed, message);
  error.text_ = std::move(message);
  error.statusCode_ = statusCode;
  return error;
}

LLMServiceError LLMServiceError::apiKeyEmpty() { return {Kind::apiKeyEmpty, "API Key cannot be empty"}; }
LLMServiceError LLMServiceError::modelEmpty() { return {Kind::modelEmpty, "Model name cannot be empty"}; }
LLMServiceError LLMServiceError::providerIdEmpty() { return {Kind::providerIdEmpty, "Provider ID cannot be empty"}; }
LLMServiceError LLMServiceError::cancelled() { return {Kind::cancelled, "Cancelled"}; }

// Descriptions are not compared, as they follow from kind and payload. A new kind with a payload
// needs its own case, or the default would call two errors with different payloads equal. Two
// temperature errors holding NaN are unequal, since NaN differs from itself.
bool operator==(const LLMServiceError& a, const LLMServiceError& b) noexcept {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case LLMServiceError::Kind::temperatureOutOfRange:
      return a.number_ == b.number_;
    case LLMServiceError::Kind::maxTokensInvalid:
      return a.integer_ == b.integer_;
    case LLMServiceError::Kind::providerNotFound:
    case LLMServiceError::Kind::invalidBaseURL:
      return a.text_ == b.text_;
    case LLMServiceError::Kind::requestFailed:
      return a.text_ == b.text_ && a.statusCode_ == b.statusCode_;
    default:
      return true;
  }
}

}  // namespace kivo::kit_llm
