#pragma once

#include <memory>

#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginConversationPendingMessage/PendingMessageViewModel.hpp"

namespace kivo::plugin_conversation_pending_message {

// Keeps the view model on the selected conversation's queue: the queue at start, every queue
// change of the selected conversation, and the new conversation's queue at each selection change.
// Holds the view model weakly; both subscriptions hold the observer weakly.
class PendingMessageObserver final : public logging_kit::SuperLog<PendingMessageObserver> {
 public:
  static std::shared_ptr<PendingMessageObserver> make(
      std::shared_ptr<PendingMessageSendingCapability> messageCapability,
      std::shared_ptr<PendingMessageConversationCapability> conversationCapability,
      const std::shared_ptr<PendingMessageViewModel>& viewModel);

  PendingMessageObserver(std::shared_ptr<PendingMessageSendingCapability> messageCapability,
                         std::shared_ptr<PendingMessageConversationCapability> conversationCapability,
                         const std::shared_ptr<PendingMessageViewModel>& viewModel)
      : messageCapability_(std::move(messageCapability)),
        conversationCapability_(std::move(conversationCapability)),
        viewModel_(viewModel) {}

  void stop();

 private:
  void queueChanged(UUID conversationID);
  void selectionChanged(const std::optional<UUID>& conversationID);

  std::shared_ptr<PendingMessageSendingCapability> messageCapability_;
  std::shared_ptr<PendingMessageConversationCapability> conversationCapability_;
  std::weak_ptr<PendingMessageViewModel> viewModel_;
  std::shared_ptr<PendingMessageSendingObserverHandle> senderObserver_;
  std::shared_ptr<PendingMessageConversationObserverHandle> conversationObserver_;
};

}  // namespace kivo::plugin_conversation_pending_message
