/*
 * Passes observation requests on to the services. The selection callback goes through unchanged,
 * while the queue callback is wrapped to filter and translate the sender's events.
 */
#include "PluginConversationPendingMessage/PendingMessageCapabilityAdapters.hpp"

#include <utility>

namespace kivo::plugin_conversation_pending_message {

std::shared_ptr<PendingMessageConversationObserverHandle>
PendingMessageConversationCapabilityAdapter::observeSelectedConversation(SelectionCallback callback) {
  return conversations_->addSelectedConversationObserver(std::move(callback));
}

std::shared_ptr<PendingMessageSendingObserverHandle> PendingMessageSendingCapabilityAdapter::addObserver(
    EventCallback callback) {
  using provider_message_sender::MessageSenderEvent;
  return sender_->addObserver([callback = std::move(callback)](const MessageSenderEvent& event) {
    // Other event kinds give null here and are dropped. Only the conversation id is passed on, so
    // a receiver fetches the queue through pendingMessages.
    if (const auto* changed = event.as<MessageSenderEvent::PendingMessagesChanged>())
      callback(PendingMessageSendingEvent{changed->conversationID});
  });
}

}  // namespace kivo::plugin_conversation_pending_message
