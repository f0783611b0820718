#pragma once

#include <optional>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::provider_message_sender {

// What a send reports back: the conversation it went to and the user message it wrote there, or no
// message id when the text went into the conversation's pending queue instead. A send that neither
// writes nor queues anything returns no commit at all.
struct MessageSendCommit {
  platform::foundation::UUID conversationID;
  std::optional<platform::foundation::UUID> userMessageID{};

  bool isQueued() const noexcept { return !userMessageID.has_value(); }

  friend bool operator==(const MessageSendCommit&, const MessageSendCommit&) = default;
};

}  // namespace kivo::provider_message_sender
