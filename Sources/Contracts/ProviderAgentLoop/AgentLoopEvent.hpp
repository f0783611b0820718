#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Foundation/UUID.hpp"
#include "ProviderAgentLoop/AgentLoopSuspension.hpp"
#include "ProviderMessage/MessageToolCall.hpp"

namespace kivo::provider_agent_loop {

// What an agent loop tells its observers. Events have no equality.
struct AgentLoopEvent {
  using UUID = platform::foundation::UUID;

  // A turn began.
  struct Started {
    UUID conversationID;
    UUID turnID;
  };
  // The model's answer, stored as `assistantMessageID`, asks for these calls; their batch follows.
  struct ToolCallsReceived {
    UUID conversationID;
    UUID turnID;
    UUID assistantMessageID;
    std::vector<provider_message::MessageToolCall> toolCalls;
  };
  // A model answer arrived carrying these calls.
  struct LLMResponseReceived {
    UUID conversationID;
    UUID turnID;
    std::vector<provider_message::MessageToolCall> toolCalls;
  };
  // The turn now waits for the user.
  struct Suspended {
    UUID conversationID;
    UUID turnID;
    AgentLoopSuspension suspension;
  };
  // A suspended turn continues after an answer.
  struct Resumed {
    UUID conversationID;
    UUID turnID;
  };
  struct Completed {
    UUID conversationID;
    UUID turnID;
  };
  // The turn ended with a failure; `reason` is the failure's text.
  struct Failed {
    UUID conversationID;
    UUID turnID;
    std::string reason;
  };
  // The turn was cancelled; no turn id when none was known.
  struct Cancelled {
    UUID conversationID;
    std::optional<UUID> turnID;
  };
  // The user's prompt is larger than the model can read beside the conversation: only its first
  // `sentBytes` of `totalBytes` go to the model. Told once per prompt, before the request.
  struct PromptShortened {
    UUID conversationID;
    UUID turnID;
    std::int64_t sentBytes = 0;
    std::int64_t totalBytes = 0;
  };

  using Payload = std::variant<Started, ToolCallsReceived, LLMResponseReceived, Suspended, Resumed, Completed, Failed,
                               Cancelled, PromptShortened>;
  Payload payload;

  template <class Case>
  const Case* as() const noexcept {
    return std::get_if<Case>(&payload);
  }

  // Every case carries its conversation.
  const UUID& conversationID() const noexcept {
    return std::visit([](const auto& event) -> const UUID& { return event.conversationID; }, payload);
  }
};

}  // namespace kivo::provider_agent_loop
