#include "PluginConversationPendingMessage/PendingMessageCapabilityAdapters.hpp"

#include <utility>

#include "Platform/Observation/CancelOnceHandle.hpp"

namespace kivo::plugin_conversation_pending_message {

using platform::observation::CancelOnceHandle;

std::shared_ptr<PendingMessageConversationObserverHandle>
PendingMessageConversationCapabilityAdapter::observeSelectedConversation(SelectionCallback callback) {
  auto handle = conversations_->addSelectedConversationObserver(std::move(callback));
  return std::make_shared<CancelOnceHandle>([handle] { handle->cancel(); });
}

std::shared_ptr<PendingMessageSendingObserverHandle> PendingMessageSendingCapabilityAdapter::addObserver(
    EventCallback callback) {
  using provider_message_sender::MessageSenderEvent;
  return sender_->addObserver([callback = std::move(callback)](const MessageSenderEvent& event) {
    if (const auto* changed = event.as<MessageSenderEvent::PendingMessagesChanged>())
      callback(PendingMessageSendingEvent{changed->conversationID});
  });
}

}  // namespace kivo::plugin_conversation_pending_message
