#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMFunctionSchema.hpp"
#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::kit_llm {

// One request to a model. Which provider serves it is the LLM manager's choice.
struct LLMRequest {
  platform::foundation::UUID conversationID;            // on whose behalf the request is made
  std::optional<std::string> providerID;                // a provider named by the caller
  std::optional<LLMModelID> modelID;                    // the model, when the caller names one
  std::vector<LLMMessage> messages;                     // the history, in order
  std::optional<std::string> model;                     // the model id at the provider; absent: its default model
  std::optional<std::vector<LLMFunctionSchema>> tools;  // absent or empty: none
  std::optional<std::string> reasoningEffort;           // free text; providers normalise it
  bool reasoningOff = false;                            // the model's off strategy says how it is sent
};

}  // namespace kivo::kit_llm
