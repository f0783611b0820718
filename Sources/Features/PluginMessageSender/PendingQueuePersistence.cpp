/*
 * Writes the sender's queues to the store whenever an event says they changed. The event is only a
 * trigger: each write takes a complete snapshot, so no changes have to be added up. The object
 * must be owned by a shared_ptr before observeSender, or the weak pointer is empty and events do
 * nothing.
 */
#include "PluginMessageSender/PendingQueuePersistence.hpp"

#include <exception>
#include <utility>

#include "PluginMessageSender/MessageSender.hpp"
#include "PluginMessageSender/MessageSenderLog.hpp"

namespace kivo::plugin_message_sender {

using platform::log::pub;
using provider_message_sender::MessageSenderEvent;

PendingQueuePersistence::PendingQueuePersistence(PendingQueueStore store, std::shared_ptr<MessageSender> sender)
    : store_(std::move(store)), sender_(std::move(sender)) {}

void PendingQueuePersistence::persist() {
  try {
    store_.save(sender_->pendingMessageSnapshot());
  } catch (const std::exception& error) {
    sender_log::pendingQueue().error("待发队列落盘失败: ", pub(error.what()));
  }
}

void PendingQueuePersistence::observeSender() {
  observerHandle_ = sender_->addObserver([weak = weak_from_this()](const MessageSenderEvent& event) {
    if (event.as<MessageSenderEvent::PendingMessagesChanged>() == nullptr) return;
    if (const auto self = weak.lock()) self->persist();
  });
}

void PendingQueuePersistence::stopObserving() {
  if (observerHandle_) observerHandle_->cancel();
  observerHandle_.reset();
}

}  // namespace kivo::plugin_message_sender
