#pragma once

#include <string>
#include <variant>

#include "Platform/Foundation/UUID.hpp"
#include "ProviderAgentLoop/AgentLoopOutcome.hpp"

namespace kivo::provider_message_sender {

// What a sender tells its observers. Events have no equality.
struct MessageSenderEvent {
  using UUID = platform::foundation::UUID;

  // The sender started an agent turn for the conversation.
  struct Started {
    UUID conversationID;
  };
  // The conversation's turn came to an end or to a suspension, with the agent loop's outcome.
  struct TurnCompleted {
    UUID conversationID;
    provider_agent_loop::AgentLoopOutcome outcome;
  };
  // The conversation's turn failed; `reason` is the failure text the agent loop reported.
  struct TurnFailed {
    UUID conversationID;
    std::string reason;
  };
  // The conversation's pending queue changed.
  struct PendingMessagesChanged {
    UUID conversationID;
  };
  // The staged attachments (attached but not yet sent) changed.
  struct AttachmentsChanged {};

  using Payload = std::variant<Started, TurnCompleted, TurnFailed, PendingMessagesChanged, AttachmentsChanged>;
  Payload payload;

  template <class Case>
  const Case* as() const noexcept {
    return std::get_if<Case>(&payload);
  }
};

}  // namespace kivo::provider_message_sender
