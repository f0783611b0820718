#pragma once

#include <memory>

#include "PluginMessageSender/PendingQueueStore.hpp"
#include "ProviderMessageSender/MessageSenderObserverHandles.hpp"

namespace kivo::plugin_message_sender {

class MessageSender;

// Mirrors the sender's queues in the pending-queue file: while it observes the sender, every
// `pendingMessagesChanged` rewrites the whole file (or deletes it when every queue is empty).
class PendingQueuePersistence : public std::enable_shared_from_this<PendingQueuePersistence> {
 public:
  PendingQueuePersistence(PendingQueueStore store, std::shared_ptr<MessageSender> sender);

  // Saves the sender's snapshot; a failure is logged and the queues in memory stay as they are.
  void persist();
  // Subscribes to the sender's events (holding this object weakly).
  void observeSender();
  // Cancels that subscription.
  void stopObserving();

  const PendingQueueStore& store() const noexcept { return store_; }

 private:
  PendingQueueStore store_;
  std::shared_ptr<MessageSender> sender_;
  std::shared_ptr<provider_message_sender::MessageSenderObserverHandle> observerHandle_;
};

}  // namespace kivo::plugin_message_sender
