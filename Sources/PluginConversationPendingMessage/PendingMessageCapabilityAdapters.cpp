#include "PluginConversationPendingMessage/PendingMessageCapabilityAdapters.hpp"

#include <functional>
#include <utility>

namespace kivo::plugin_conversation_pending_message {

namespace {

// Cancels the service's handle once; a second cancel() does nothing.
class ObserverHandle final : public PendingMessageConversationObserverHandle,
                             public PendingMessageSendingObserverHandle {
 public:
  explicit ObserverHandle(std::function<void()> cancelAction) : cancelAction_(std::move(cancelAction)) {}
  void cancel() override {
    if (isCancelled_) return;
    isCancelled_ = true;
    if (auto action = std::exchange(cancelAction_, nullptr)) action();
  }

 private:
  std::function<void()> cancelAction_;
  bool isCancelled_ = false;
};

}  // namespace

std::shared_ptr<PendingMessageConversationObserverHandle>
PendingMessageConversationCapabilityAdapter::observeSelectedConversation(SelectionCallback callback) {
  auto handle = conversations_->addSelectedConversationObserver(std::move(callback));
  return std::make_shared<ObserverHandle>([handle] { handle->cancel(); });
}

std::shared_ptr<PendingMessageSendingObserverHandle> PendingMessageSendingCapabilityAdapter::addObserver(
    EventCallback callback) {
  using provider_message_sender::MessageSenderEvent;
  auto handle = sender_->addObserver([callback = std::move(callback)](const MessageSenderEvent& event) {
    if (const auto* changed = event.as<MessageSenderEvent::PendingMessagesChanged>())
      callback(PendingMessageSendingEvent{changed->conversationID});
  });
  return std::make_shared<ObserverHandle>([handle] { handle->cancel(); });
}

}  // namespace kivo::plugin_conversation_pending_message
