/*
 * Holds the selection and its queue, tells the watchers after each change, and turns the queue
 * into the rows to draw. Announced queues come in through apply, which passes only the selected
 * conversation's on to setPendingMessages.
 */
#include "PluginConversationPendingMessage/PendingMessageViewModel.hpp"

#include <utility>

namespace kivo::plugin_conversation_pending_message {

void PendingMessageViewModel::setSelectedConversationID(std::optional<UUID> id) {
  selectedConversationID_ = id;
  watchers_.notify();
}

void PendingMessageViewModel::setPendingMessages(Messages messages) {
  pendingMessages_ = std::move(messages);
  watchers_.notify();
}

void PendingMessageViewModel::apply(Messages messages, UUID conversationID) {
  // An empty optional never equals an id, so with nothing selected the queue is dropped.
  if (selectedConversationID_ != conversationID) return;
  setPendingMessages(std::move(messages));
}

void PendingMessageViewModel::cancel(UUID messageID) {
  if (!selectedConversationID_) return;
  capability_->cancelPendingMessage(messageID, *selectedConversationID_);
}

std::vector<PendingMessageRow> pendingMessageRows(const PendingMessageViewModel& viewModel) {
  std::vector<PendingMessageRow> rows;
  if (!viewModel.selectedConversationID()) return rows;
  const auto& messages = viewModel.pendingMessages();
  // A single message gets the clock icon; with three, the rows are numbered 1, 2 and 3.
  const bool numbered = messages.size() > 1;
  for (std::size_t index = 0; index < messages.size(); ++index) {
    const auto& message = messages[index];
    rows.push_back(PendingMessageRow{message.id, index + 1, numbered, message.content, message.imageAttachments.size(),
                                     message.fileAttachments.size()});
  }
  return rows;
}

}  // namespace kivo::plugin_conversation_pending_message
