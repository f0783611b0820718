#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderLifecycleHooks/TurnEndReason.hpp"

namespace kivo::provider_lifecycle_hooks {

// What the willSendToLLM hooks see: the messages about to be sent. Each hook returns the context
// that the next hook, and finally the request, gets.
struct WillSendToLLMContext {
  std::vector<kit_llm::LLMMessage> messages;
  platform::foundation::UUID conversationID;
  // Tokens the loop leaves for text that hooks add; absent when the loop gives no figure. Hooks
  // decide themselves whether they keep to it.
  std::optional<std::int64_t> injectedContentTokenBudget;

  friend bool operator==(const WillSendToLLMContext&, const WillSendToLLMContext&) = default;
};

// What the didReceiveLLMResponse hooks see: an answer the loop accepted and the request behind it.
struct DidReceiveLLMResponseContext {
  kit_llm::LLMResponse response;
  std::vector<kit_llm::LLMMessage> requestMessages;
  platform::foundation::UUID conversationID;

  friend bool operator==(const DidReceiveLLMResponseContext&, const DidReceiveLLMResponseContext&) = default;
};

// What the turnStarted and turnFinished hooks see; `endReason` is set only for turnFinished.
struct TurnLifecycleContext {
  platform::foundation::UUID conversationID;
  platform::foundation::UUID turnID;
  std::optional<TurnEndReason> endReason;

  friend bool operator==(const TurnLifecycleContext&, const TurnLifecycleContext&) = default;
};

// What the willExecuteTool and didExecuteTool hooks see (not the tool kit's record of the same
// simple name).
struct ToolExecutionContext {
  platform::foundation::UUID conversationID;
  platform::foundation::UUID turnID;
  std::string toolCallID;
  std::string toolName;
  std::string arguments;
  std::optional<std::string> result;
  std::optional<bool> isError;

  friend bool operator==(const ToolExecutionContext&, const ToolExecutionContext&) = default;
};

}  // namespace kivo::provider_lifecycle_hooks
