/*
 * Holds the state a message sender keeps between sends: staged attachments, one queue of waiting
 * messages per conversation, and the sending flag, each with the calls that change it. Attachment
 * calls pass straight to the staged store, while queue and flag changes are made first and
 * announced afterwards, so an observer that reads back sees the new state. Two helpers serve the
 * send path: one settles which conversation a message goes to, the other tells whether the agent
 * loop still holds that conversation.
 */
#include "ProviderMessageSender/MessageSenderBase.hpp"

#include <algorithm>
#include <utility>

namespace kivo::provider_message_sender {

std::shared_ptr<MessageSenderObserverHandle> MessageSenderBase::addObserver(EventCallback callback) {
  return messageSenderObservers_.add(std::move(callback));
}

std::shared_ptr<SendingStateObserverHandle> MessageSenderBase::addSendingStateObserver(SendingStateCallback callback) {
  return sendingStateObservers_.add(std::move(callback));
}

// Observers hear transitions only: setting true twice in a row notifies once.
void MessageSenderBase::setSending(bool sending) {
  if (sending == isSending_) return;
  isSending_ = sending;
  sendingStateObservers_.notify(sending);
}

void MessageSenderBase::enqueue(PendingChatMessage message) {
  // Copied before the move below, since the event still needs the id once the message has been
  // moved from.
  const UUID conversationID = message.conversationID;
  pendingQueues_[conversationID].push_back(std::move(message));
  notify({MessageSenderEvent::PendingMessagesChanged{conversationID}});
}

void MessageSenderBase::addPendingImageAttachment(provider_message::UserImageAttachment attachment) {
  staged_.addImage(std::move(attachment));
}

void MessageSenderBase::removePendingImageAttachment(UUID id) { staged_.removeImage(id); }

void MessageSenderBase::clearPendingImageAttachments() { staged_.clearImages(); }

void MessageSenderBase::addPendingFileAttachment(provider_message::UserFileAttachment attachment) {
  staged_.addFile(std::move(attachment));
}

void MessageSenderBase::removePendingFileAttachment(UUID id) { staged_.removeFile(id); }

void MessageSenderBase::clearPendingFileAttachments() { staged_.clearFiles(); }

void MessageSenderBase::beginAttachmentRead() { staged_.beginRead(); }

void MessageSenderBase::endAttachmentRead() { staged_.endRead(); }

void MessageSenderBase::markAttachmentReadFailed() { staged_.markReadFailed(); }

MessageSendingProviding::Task<bool> MessageSenderBase::waitForAttachmentReads() { return staged_.waitForReads(); }

std::vector<PendingChatMessage> MessageSenderBase::pendingMessages(UUID conversationID) const {
  // Looked up with find because operator[] would insert an empty queue and cannot be used in a
  // const method.
  const auto found = pendingQueues_.find(conversationID);
  return found == pendingQueues_.end() ? std::vector<PendingChatMessage>{} : found->second;
}

void MessageSenderBase::removePendingMessage(UUID id, UUID conversationID) {
  const auto found = pendingQueues_.find(conversationID);
  if (found == pendingQueues_.end()) return;
  std::erase_if(found->second, [&](const PendingChatMessage& entry) { return entry.id == id; });
  // An emptied queue leaves the map, and `found` is invalid from here on. The event follows even
  // if no entry had the id; without a queue there is none.
  if (found->second.empty()) pendingQueues_.erase(found);
  notify({MessageSenderEvent::PendingMessagesChanged{conversationID}});
}

MessageSenderBase::UUID MessageSenderBase::resolveConversation(
    provider_conversation::ConversationManaging& conversations, const std::optional<UUID>& conversationID) {
  // An explicit id wins and is not checked for existence; with neither an id nor a selection, the
  // call has the side effect of creating a conversation.
  if (conversationID) return *conversationID;
  if (const auto selected = conversations.selectedConversationID()) return *selected;
  return conversations.createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

bool MessageSenderBase::agentLoopKeepsBusy(const provider_agent_loop::AgentLoopProviding& agentLoop,
                                           const UUID& conversationID) const {
  switch (agentLoop.state(conversationID)) {
    case provider_agent_loop::AgentLoopState::running:
      return true;
    case provider_agent_loop::AgentLoopState::suspended: {
      const auto suspension = agentLoop.pendingSuspension(conversationID);
      // A suspension without details counts as busy. A question to the user with an empty queue
      // does not, so the answer can go through; with one message already waiting it does, which
      // keeps later messages behind it.
      if (!suspension || !suspension->isAskUserQuestion()) return true;
      const auto queue = pendingQueues_.find(conversationID);
      return queue != pendingQueues_.end() && !queue->second.empty();
    }
    default:
      return false;
  }
}

}  // namespace kivo::provider_message_sender
