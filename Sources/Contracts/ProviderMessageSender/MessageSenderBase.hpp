#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessageSender/MessageSendingProviding.hpp"
#include "ProviderMessageSender/SenderObservers.hpp"
#include "ProviderMessageSender/StagedAttachments.hpp"

namespace kivo::provider_message_sender {

// The part of the sending contract that every sender keeps alike: the event handlers, the sending
// flag and its observers (requirements 0-2), the composer's staged attachments and the attachment
// reads (3-15), and reading and removing entries of the per-conversation pending queues (16, 17).
// A sender derives from it and adds committing, turn tracking and draining.
//
// Observers hold no reference to the sender: a handle cancelled after the sender is gone does
// nothing. Main actor only.
class MessageSenderBase : public MessageSendingProviding {
 public:
  using Queues = std::unordered_map<UUID, std::vector<PendingChatMessage>>;

  std::shared_ptr<MessageSenderObserverHandle> addObserver(EventCallback callback) override;
  bool isSending() const override { return isSending_; }
  std::shared_ptr<SendingStateObserverHandle> addSendingStateObserver(SendingStateCallback callback) override;
  const ImageAttachments& pendingImageAttachments() const override { return staged_.images(); }
  const FileAttachments& pendingFileAttachments() const override { return staged_.files(); }
  void addPendingImageAttachment(provider_message::UserImageAttachment attachment) override;
  void removePendingImageAttachment(UUID id) override;
  void clearPendingImageAttachments() override;
  void addPendingFileAttachment(provider_message::UserFileAttachment attachment) override;
  void removePendingFileAttachment(UUID id) override;
  void clearPendingFileAttachments() override;
  std::int64_t attachmentReadCount() const override { return staged_.readCount(); }
  void beginAttachmentRead() override;
  void endAttachmentRead() override;
  void markAttachmentReadFailed() override;
  Task<bool> waitForAttachmentReads() override;
  // The conversation's queue, oldest first; empty when it has none.
  std::vector<PendingChatMessage> pendingMessages(UUID conversationID) const override;
  // Nothing for a conversation without a queue. Otherwise removes the entries with that id (the
  // queue goes when it empties) and announces pendingMessagesChanged, also when nothing matched.
  void removePendingMessage(UUID id, UUID conversationID) override;

 protected:
  // Calls every handler with the event.
  void notify(const MessageSenderEvent& event) { messageSenderObservers_.notify(event); }
  // A change of the flag is told to the sending-state observers; the same value tells nobody.
  void setSending(bool sending);
  // Appends the message to its conversation's queue and announces pendingMessagesChanged.
  void enqueue(PendingChatMessage message);
  StagedAttachments& stagedAttachments() noexcept { return staged_; }
  // Conversation id to its queue, in commit order; a queue that empties is removed.
  Queues& pendingQueues() noexcept { return pendingQueues_; }
  const Queues& pendingQueues() const noexcept { return pendingQueues_; }

  // The conversation a commit goes to: the one named, else the selected one, else a new one (which
  // the conversation manager selects). Passes on the creation's failure.
  static UUID resolveConversation(provider_conversation::ConversationManaging& conversations,
                                  const std::optional<UUID>& conversationID);
  // Whether the agent loop keeps the conversation from taking a new message: a running turn, a
  // suspension that is not the agent's question to the user, or that question while messages of
  // the conversation already wait.
  bool agentLoopKeepsBusy(const provider_agent_loop::AgentLoopProviding& agentLoop, const UUID& conversationID) const;

 private:
  MessageSenderObservers messageSenderObservers_;
  SendingStateObservers sendingStateObservers_;
  bool isSending_ = false;
  StagedAttachments staged_{[this] { notify({MessageSenderEvent::AttachmentsChanged{}}); }};
  Queues pendingQueues_;
};

}  // namespace kivo::provider_message_sender
