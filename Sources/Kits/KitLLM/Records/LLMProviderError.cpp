/*
 * Builds each kind of provider error with its description text made up front, so what() only hands
 * out a stored string.
 */
#include "KitLLM/Records/LLMProviderError.hpp"

namespace kivo::kit_llm {

LLMProviderError LLMProviderError::providerUnavailable(std::string message) {
  // Must precede the return, which moves the message away.
  std::string description = "LLM provider unavailable: " + message;
  return {Kind::providerUnavailable, std::move(message), std::move(description)};
}

LLMProviderError LLMProviderError::notConfigured() {
  return {Kind::notConfigured, {}, "LLM provider is not configured"};
}

LLMProviderError LLMProviderError::emptyResponse() {
  return {Kind::emptyResponse, {}, "LLM provider returned an empty response"};
}

}  // namespace kivo::kit_llm
