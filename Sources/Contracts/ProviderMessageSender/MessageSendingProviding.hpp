#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderAgentLoop/AgentLoopOutcome.hpp"
#include "ProviderAgentLoop/AgentLoopSuspension.hpp"
#include "ProviderMessage/CollapsedContentBlock.hpp"
#include "ProviderMessage/UserAttachment.hpp"
#include "ProviderMessageSender/MessageSendCommit.hpp"
#include "ProviderMessageSender/MessageSenderEvent.hpp"
#include "ProviderMessageSender/MessageSenderObserverHandles.hpp"
#include "ProviderMessageSender/PendingChatMessage.hpp"

namespace kivo::provider_message_sender {

// The service through which the rest of the system puts a user's message into a conversation and
// follows the agent turn that answers it, with the state a chat input needs around a send: staged
// attachments, a count of attachment reads in progress, each conversation's queue of messages typed
// while a turn runs, a sending flag and an event stream.
//
// A sender never asks the agent loop to run a turn: appending the user message is what starts it.
// Where a conversation id is optional, none means the selected conversation, or a new one when
// none is selected. Main actor only; the asynchronous operations are awaited there.
class MessageSendingProviding {
 public:
  using UUID = platform::foundation::UUID;
  template <class T>
  using Task = platform::async::Task<T>;
  using ImageAttachments = std::vector<provider_message::UserImageAttachment>;
  using FileAttachments = std::vector<provider_message::UserFileAttachment>;
  using CollapsedBlocks = std::vector<provider_message::CollapsedContentBlock>;
  using EventCallback = std::function<void(const MessageSenderEvent&)>;
  using SendingStateCallback = std::function<void(bool isSending)>;

  virtual ~MessageSendingProviding() = default;

  // 0. Every later event until the handle is cancelled.
  virtual std::shared_ptr<MessageSenderObserverHandle> addObserver(EventCallback callback) = 0;
  // 1. True while a send (a turn task or a resume) is in flight.
  virtual bool isSending() const = 0;
  // 2. Called with the new value on every change of the flag, never at registration.
  virtual std::shared_ptr<SendingStateObserverHandle> addSendingStateObserver(SendingStateCallback callback) = 0;
  // 3, 4. The staged attachments, in the order they were added.
  virtual const ImageAttachments& pendingImageAttachments() const = 0;
  virtual const FileAttachments& pendingFileAttachments() const = 0;
  // 5-10. Staging; each change emits `attachmentsChanged`, a change that changes nothing emits
  // nothing. Removal takes every staged attachment with that id.
  virtual void addPendingImageAttachment(provider_message::UserImageAttachment attachment) = 0;
  virtual void removePendingImageAttachment(UUID id) = 0;
  virtual void clearPendingImageAttachments() = 0;
  virtual void addPendingFileAttachment(provider_message::UserFileAttachment attachment) = 0;
  virtual void removePendingFileAttachment(UUID id) = 0;
  virtual void clearPendingFileAttachments() = 0;
  // 11-15. Background attachment reads: each is bracketed by begin and end, failures are marked,
  // and a sender waits for the series to end before it sends (true when no read of it failed).
  virtual std::int64_t attachmentReadCount() const = 0;
  virtual void beginAttachmentRead() = 0;
  virtual void endAttachmentRead() = 0;
  virtual void markAttachmentReadFailed() = 0;
  virtual Task<bool> waitForAttachmentReads() = 0;
  // 16. The conversation's pending queue, oldest first.
  virtual std::vector<PendingChatMessage> pendingMessages(UUID conversationID) const = 0;
  // 17. Removes the queue's entries with that id; emits `pendingMessagesChanged` whenever the
  // conversation has a queue, also when nothing matched.
  virtual void removePendingMessage(UUID id, UUID conversationID) = 0;
  // 18-20. Writes the message into the conversation as a user message, or queues it while a turn
  // of the conversation is busy. No commit when there was nothing to send (blank text, no
  // attachments). Does not start the turn: the caller follows with startTurn. 18 sends the staged
  // attachments; 18 and 19 send no collapsed blocks. Fails only when no conversation can be made.
  virtual std::optional<MessageSendCommit> commitMessage(std::string content, std::optional<UUID> conversationID) = 0;
  virtual std::optional<MessageSendCommit> commitMessage(std::string content, ImageAttachments imageAttachments,
                                                         FileAttachments fileAttachments,
                                                         std::optional<UUID> conversationID) = 0;
  virtual std::optional<MessageSendCommit> commitMessage(std::string content, ImageAttachments imageAttachments,
                                                         FileAttachments fileAttachments,
                                                         CollapsedBlocks collapsedBlocks,
                                                         std::optional<UUID> conversationID) = 0;
  // 21, 22. The same commit as a link of the background chain: such commits take effect one after
  // another in call order, and the attachments are encoded off the main actor.
  virtual Task<std::optional<MessageSendCommit>> commitMessageInBackground(std::string content,
                                                                           ImageAttachments imageAttachments,
                                                                           FileAttachments fileAttachments,
                                                                           std::optional<UUID> conversationID) = 0;
  virtual Task<std::optional<MessageSendCommit>> commitMessageInBackground(std::string content,
                                                                           ImageAttachments imageAttachments,
                                                                           FileAttachments fileAttachments,
                                                                           CollapsedBlocks collapsedBlocks,
                                                                           std::optional<UUID> conversationID) = 0;
  // 23. For a commit that wrote a message: follows its turn and returns when it ended, failed, was
  // cancelled or suspended. Returns at once for a queued commit.
  virtual Task<void> startTurn(MessageSendCommit commit) = 0;
  // 24. Commits with the staged attachments, then startTurn.
  virtual Task<void> sendMessage(std::string content, std::optional<UUID> conversationID) = 0;
  // 25. Commits in the background chain with the given attachments, then startTurn.
  virtual Task<void> sendMessage(std::string content, ImageAttachments imageAttachments,
                                 FileAttachments fileAttachments, std::optional<UUID> conversationID) = 0;
  // 26. Cancels the send and the agent turn of the selected conversation.
  virtual void cancelCurrentSend() = 0;
  // 27. Resumes the conversation's suspended turn with the request, showing itself as sending, and
  // returns the turn's next outcome.
  virtual Task<provider_agent_loop::AgentLoopOutcome> resume(UUID conversationID,
                                                             provider_agent_loop::AgentTurnResumeRequest request) = 0;
};

}  // namespace kivo::provider_message_sender
