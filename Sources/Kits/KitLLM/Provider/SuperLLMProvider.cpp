/*
 * Holds the base provider's lookup and key check, plus a default provider whose requests end in an
 * error. The lookup and the check build on virtual methods, so an override of models() or apiKey()
 * changes their results too.
 */
#include "KitLLM/Provider/SuperLLMProvider.hpp"

#include "KitLLM/Provider/DefaultLLMProviding.hpp"
#include "KitLLM/Records/LLMProviderError.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm {

std::optional<LLMModelInfo> SuperLLMProvider::listedModel(const std::string& modelID) const {
  for (auto& model : models()) {
    // models() returns a vector by value, which this loop owns, so the match can be moved out.
    if (model.id == modelID) return std::move(model);
  }
  return std::nullopt;
}

bool SuperLLMProvider::listsModel(const std::string& modelID) const { return listedModel(modelID).has_value(); }

std::string SuperLLMProvider::requireAPIKey() {
  std::string key = platform::unicode::trimWhitespaceAndNewlines(apiKey());
  if (key.empty()) throw VendorAPIError::missingAPIKey(providerInfo().displayName);
  return key;
}

DefaultLLMProviding::DefaultLLMProviding(std::string id)
    : info_(std::move(id), "Default", "", "", {}, true, std::nullopt, LLMProviderType::local,
            LLMProviderAPIFormat::openAI, "", std::nullopt) {}

platform::async::Task<LLMResponse> DefaultLLMProviding::send(LLMRequest request) {
  (void)request;
  throw LLMProviderError::notConfigured();
  // Never reached, but co_return makes this function a coroutine.
  co_return LLMResponse{};
}

}  // namespace kivo::kit_llm
