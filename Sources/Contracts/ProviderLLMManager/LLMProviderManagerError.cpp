/*
 * Builds the manager's errors, each pairing a kind with its finished text. Only the two not-found
 * cases carry a payload, so the others compare equal by kind alone.
 */
#include "ProviderLLMManager/LLMProviderManagerError.hpp"

namespace kivo::provider_llm_manager {

LLMProviderManagerError LLMProviderManagerError::providerNotFound(std::string providerID) {
  // Composed first, because the id is moved into the payload afterwards.
  auto description = "LLM provider 未注册: " + providerID;
  return {Kind::providerNotFound, std::move(providerID), std::move(description)};
}

LLMProviderManagerError LLMProviderManagerError::modelNotFound(std::string modelID) {
  auto description = "LLM model ID 未注册: " + modelID;
  return {Kind::modelNotFound, std::move(modelID), std::move(description)};
}

LLMProviderManagerError LLMProviderManagerError::emptyProviderID() {
  return {Kind::emptyProviderID, {}, "LLM provider 声明的 id 为空"};
}

LLMProviderManagerError LLMProviderManagerError::noProviderConfigured() {
  return {Kind::noProviderConfigured, {}, "没有已注册的 LLM provider"};
}

}  // namespace kivo::provider_llm_manager
