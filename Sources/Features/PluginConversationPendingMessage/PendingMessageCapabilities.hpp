#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderMessageSender/PendingChatMessage.hpp"

namespace kivo::plugin_conversation_pending_message {

using platform::foundation::UUID;

// Ends an observation of the selection or of the sender's queues; a second cancel() does nothing.
using PendingMessageConversationObserverHandle = platform::observation::ObservationHandle;
using PendingMessageSendingObserverHandle = platform::observation::ObservationHandle;

// The one change of the sender the pending list cares about: a conversation's queue changed.
struct PendingMessageSendingEvent {
  UUID conversationID;
  friend bool operator==(const PendingMessageSendingEvent&, const PendingMessageSendingEvent&) = default;
};

// What the pending list needs of the conversation manager: the selection and its changes.
class PendingMessageConversationCapability {
 public:
  using SelectionCallback = std::function<void(const std::optional<UUID>&)>;
  virtual ~PendingMessageConversationCapability() = default;
  virtual std::optional<UUID> selectedConversationID() = 0;
  virtual std::shared_ptr<PendingMessageConversationObserverHandle> observeSelectedConversation(
      SelectionCallback callback) = 0;
};

// What the pending list needs of the message sender: a queue, its changes, and removing one entry.
class PendingMessageSendingCapability {
 public:
  using EventCallback = std::function<void(const PendingMessageSendingEvent&)>;
  virtual ~PendingMessageSendingCapability() = default;
  virtual std::vector<provider_message_sender::PendingChatMessage> pendingMessages(UUID conversationID) = 0;
  virtual std::shared_ptr<PendingMessageSendingObserverHandle> addObserver(EventCallback callback) = 0;
  virtual void cancelPendingMessage(UUID id, UUID conversationID) = 0;
};

}  // namespace kivo::plugin_conversation_pending_message
