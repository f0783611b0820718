/*
 * Copies the selected conversation's pending queue from the message capability into the view
 * model, driven by one subscription to queue changes and one to the selection. Both paths read the
 * queue anew from the capability, as the events only say which conversation is meant. The
 * constructor subscribes to nothing, so a working observer comes from make.
 */
#include "PluginConversationPendingMessage/PendingMessageObserver.hpp"

#include <utility>

namespace kivo::plugin_conversation_pending_message {

std::shared_ptr<PendingMessageObserver> PendingMessageObserver::make(
    std::shared_ptr<PendingMessageSendingCapability> messageCapability,
    std::shared_ptr<PendingMessageConversationCapability> conversationCapability,
    const std::shared_ptr<PendingMessageViewModel>& viewModel) {
  auto observer = std::make_shared<PendingMessageObserver>(std::move(messageCapability),
                                                           std::move(conversationCapability), viewModel);
  // Seeds the view model before subscribing, so the current queue shows without waiting for a
  // first event.
  observer->selectionChanged(observer->conversationCapability_->selectedConversationID());
  std::weak_ptr<PendingMessageObserver> weak = observer;
  observer->senderObserver_ =
      observer->messageCapability_->addObserver([weak](const PendingMessageSendingEvent& event) {
        if (auto self = weak.lock()) self->queueChanged(event.conversationID);
      });
  observer->conversationObserver_ =
      observer->conversationCapability_->observeSelectedConversation([weak](const std::optional<UUID>& id) {
        if (auto self = weak.lock()) self->selectionChanged(id);
      });
  return observer;
}

void PendingMessageObserver::queueChanged(UUID conversationID) {
  auto queue = messageCapability_->pendingMessages(conversationID);
  // No selection check is needed here, since apply drops the queue of a conversation that isn't
  // selected.
  if (auto viewModel = viewModel_.lock()) viewModel->apply(std::move(queue), conversationID);
}

void PendingMessageObserver::selectionChanged(const std::optional<UUID>& conversationID) {
  auto queue =
      conversationID ? messageCapability_->pendingMessages(*conversationID) : PendingMessageViewModel::Messages{};
  if (auto viewModel = viewModel_.lock()) {
    // Each setter notifies the watchers, so they hear twice; the second call brings the new
    // selection's queue.
    viewModel->setSelectedConversationID(conversationID);
    viewModel->setPendingMessages(std::move(queue));
  }
}

void PendingMessageObserver::stop() {
  // Each handle is taken out before it is cancelled, so a second stop finds null and does nothing.
  if (auto handle = std::exchange(senderObserver_, nullptr)) handle->cancel();
  if (auto handle = std::exchange(conversationObserver_, nullptr)) handle->cancel();
  viewModel_.reset();
}

}  // namespace kivo::plugin_conversation_pending_message
