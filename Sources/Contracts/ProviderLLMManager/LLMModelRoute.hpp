#pragma once

#include <string>

#include "KitLLM/Records/LLMModelID.hpp"
#include "KitLLM/Records/LLMModelInfo.hpp"
#include "KitLLM/Records/LLMProviderInfo.hpp"

namespace kivo::provider_llm_manager {

// The resolved target of one model request: the model id asked for, the id the provider declares,
// the model name sent, and the provider's description and model entry as read at resolution.
// Equal when all five fields are (the model id by its encoded text).
struct LLMModelRoute {
  kit_llm::LLMModelID modelID;
  std::string providerID;
  std::string modelName;
  kit_llm::LLMProviderInfo providerInfo;
  kit_llm::LLMModelInfo modelInfo;

  friend bool operator==(const LLMModelRoute&, const LLMModelRoute&) = default;
};

}  // namespace kivo::provider_llm_manager
