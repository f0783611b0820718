// The sending half of MessageSender: observers, the sending flag, composer attachments, attachment
// reads and the commits. The turn half is in MessageSenderTurns.cpp.
#include "PluginMessageSender/MessageSender.hpp"

#include <utility>

#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "ProviderMessage/CollapsedContentBlock.hpp"
#include "ProviderMessageSender/SentMessageParts.hpp"

namespace kivo::plugin_message_sender {

using platform::async::Continuation;
using platform::foundation::UUID;
using provider_conversation::ConversationEvent;
using provider_message::CollapsedContentBlockMetadata;
namespace sent_message = provider_message_sender::sent_message;

// Completion order of the asynchronous commits: each waits for the one before it.
struct MessageSender::CommitOrder {
  // Stays true once the commit has ended, so a later commit can skip the wait instead of joining a
  // list that nobody will resume again.
  bool done = false;
  std::vector<Continuation<void>> waiters;

  // Sets the flag first and empties the member before resuming, so a coroutine that runs inside
  // resume sees a finished commit and cannot change the list being walked.
  void finish() {
    done = true;
    for (const auto& waiter : std::exchange(waiters, {})) waiter.resume();
  }
};

std::shared_ptr<MessageSender> MessageSender::make(
    std::shared_ptr<provider_conversation::ConversationManaging> conversations,
    std::shared_ptr<provider_message::MessageManaging> messages,
    std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop) {
  std::shared_ptr<MessageSender> sender(
      new MessageSender(std::move(conversations), std::move(messages), std::move(agentLoop)));
  // Registered here and not in the constructor, because a weak pointer to the sender exists only
  // once a shared pointer owns it. A strong capture would let the observer keep the sender alive.
  sender->conversationObserver_ =
      sender->conversations_->addConversationObserver([weak = std::weak_ptr(sender)](const ConversationEvent& event) {
        if (event.kind != ConversationEvent::Kind::deleted || !event.conversationID) return;
        if (const auto self = weak.lock()) self->handleConversationDeleted(*event.conversationID);
      });
  return sender;
}

MessageSender::MessageSender(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                             std::shared_ptr<provider_message::MessageManaging> messages,
                             std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop)
    : conversations_(std::move(conversations)), messages_(std::move(messages)), agentLoop_(std::move(agentLoop)) {}

MessageSender::~MessageSender() {
  // Waits do not keep the sender alive, so some can still be pending here. Without this resume
  // their coroutines would stay suspended for good.
  for (const auto& [conversationID, waiters] : pendingOutcomes_) {
    for (const auto& waiter : waiters) waiter.resume(AgentLoopOutcome::cancelled());
  }
}

// Derived from both collections across all conversations, so the end of one turn leaves the flag
// on while another conversation is still tracked or waits for its startTurn.
void MessageSender::recomputeSending() { setSending(!currentTasks_.empty() || !pendingTurnStarts_.empty()); }

// Commits

bool MessageSender::shouldQueue(const UUID& conversationID) const {
  // The pending starts cover the gap between a commit and its startTurn, when no task exists yet:
  // of two commits made in a row for an idle conversation, the first is written and the second is
  // queued.
  return currentTasks_.contains(conversationID) || pendingTurnStarts_.contains(conversationID) ||
         agentLoopKeepsBusy(*agentLoop_, conversationID);
}

// Shared last step of the synchronous and asynchronous commits. It has no suspension point, so the
// busy check and the write or enqueue that depends on it run as one step on the main actor. An
// empty result means nothing was taken; a commit with a userMessageID was written, one without it
// was queued.
std::optional<MessageSender::MessageSendCommit> MessageSender::finishCommit(
    const UUID& conversationID, const std::string& content, const ImageAttachments& images,
    const FileAttachments& files, const CollapsedBlocks& blocks, bool select,
    const std::optional<Metadata>& attachmentEntries) {
  std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(content);
  // Text of only spaces and line breaks still goes through when an image or file comes with it;
  // the message then has empty text.
  if (trimmed.empty() && images.empty() && files.empty()) return std::nullopt;
  // Needs the text before and after trimming, so it must run before the trimmed text is moved into
  // the message.
  CollapsedBlocks keptBlocks = sent_message::blocksForTrimmedText(blocks, content, trimmed);
  // A deleted conversation takes nothing more: a queued entry would never go out and would stay in
  // the queue file for good.
  if (deletedConversations_.contains(conversationID)) return std::nullopt;
  if (select && conversations_->selectedConversationID() != conversationID) {
    conversations_->selectConversation(conversationID);
  }

  if (shouldQueue(conversationID)) {
    // The attachment metadata is empty for a synchronous commit, so the queued entry then carries
    // only the attachments themselves.
    enqueue(PendingChatMessage{.id = UUID::random(),
                               .conversationID = conversationID,
                               .content = std::move(trimmed),
                               .imageAttachments = images,
                               .fileAttachments = files,
                               .collapsedBlocks = std::move(keptBlocks),
                               .attachmentMetadata = attachmentEntries});
    // Passes this commit's own lists, since the composer can hold other attachments by the time an
    // asynchronous commit gets here.
    stagedAttachments().removeSent(images, files);
    return MessageSendCommit{.conversationID = conversationID};
  }

  // Uses the entries encoded beforehand when there are some; a synchronous commit encodes its
  // attachments right here, on the calling thread.
  auto message = sent_message::userMessage(
      conversationID, std::move(trimmed),
      sent_message::merged(attachmentEntries ? *attachmentEntries : sent_message::attachmentMetadata(images, files),
                           CollapsedContentBlockMetadata::encodeCollapsedBlocks(keptBlocks)));
  const UUID messageID = message.id;
  // Must precede the write: inserting the message can start a turn, and code reacting to the
  // insertion has to find the conversation busy already.
  pendingTurnStarts_.insert(conversationID);
  writeUserMessage(conversationID, std::move(message));
  stagedAttachments().removeSent(images, files);
  return MessageSendCommit{.conversationID = conversationID, .userMessageID = messageID};
}

void MessageSender::writeUserMessage(const UUID& conversationID, provider_message::Message message) {
  // Drops an outcome left by an earlier turn; otherwise the tracking of this message would take it
  // as its own result.
  completedOutcomes_.erase(conversationID);
  // The agent loop decides at the insertion whether the message starts a turn.
  if (agentLoop_->isAutoReplySuppressed(conversationID)) {
    writtenWithoutTurn_.insert(conversationID);
  } else {
    // Clears the mark of an earlier message; if it stayed, tracking would end at once although
    // this message does start a turn.
    writtenWithoutTurn_.erase(conversationID);
  }
  messages_->insertMessage(std::move(message), conversationID);
}

std::optional<MessageSender::MessageSendCommit> MessageSender::commitMessage(std::string content,
                                                                             std::optional<UUID> conversationID) {
  return commitMessage(std::move(content), pendingImageAttachments(), pendingFileAttachments(), {}, conversationID);
}

std::optional<MessageSender::MessageSendCommit> MessageSender::commitMessage(std::string content,
                                                                             ImageAttachments imageAttachments,
                                                                             FileAttachments fileAttachments,
                                                                             std::optional<UUID> conversationID) {
  return commitMessage(std::move(content), std::move(imageAttachments), std::move(fileAttachments), {}, conversationID);
}

std::optional<MessageSender::MessageSendCommit> MessageSender::commitMessage(std::string content,
                                                                             ImageAttachments imageAttachments,
                                                                             FileAttachments fileAttachments,
                                                                             CollapsedBlocks collapsedBlocks,
                                                                             std::optional<UUID> conversationID) {
  // Checked before the conversation is resolved, so an empty message leaves conversations and
  // selection untouched.
  if (platform::unicode::trimWhitespaceAndNewlines(content).empty() && imageAttachments.empty() &&
      fileAttachments.empty()) {
    return std::nullopt;
  }
  const UUID target = resolveConversation(*conversations_, conversationID);
  // Synchronous commits select their conversation even when the caller named none.
  return finishCommit(target, content, imageAttachments, fileAttachments, collapsedBlocks, true, std::nullopt);
}

MessageSender::Task<std::optional<MessageSender::MessageSendCommit>> MessageSender::commitMessageInBackground(
    std::string content, ImageAttachments imageAttachments, FileAttachments fileAttachments,
    std::optional<UUID> conversationID) {
  return commitAsync(std::move(content), std::move(imageAttachments), std::move(fileAttachments), {}, conversationID);
}

MessageSender::Task<std::optional<MessageSender::MessageSendCommit>> MessageSender::commitMessageInBackground(
    std::string content, ImageAttachments imageAttachments, FileAttachments fileAttachments,
    CollapsedBlocks collapsedBlocks, std::optional<UUID> conversationID) {
  return commitAsync(std::move(content), std::move(imageAttachments), std::move(fileAttachments),
                     std::move(collapsedBlocks), conversationID);
}

MessageSender::Task<std::optional<MessageSender::MessageSendCommit>> MessageSender::commitAsync(
    std::string content, ImageAttachments images, FileAttachments files, CollapsedBlocks blocks,
    std::optional<UUID> conversationID) {
  // Keeps the sender alive across the suspensions below.
  const auto self = shared_from_this();
  // Resolved before the first wait, so a selection change during encoding cannot redirect the
  // message.
  const UUID target = resolveConversation(*conversations_, conversationID);
  // Takes the predecessor and publishes this commit as the newest in one step. If A has large
  // files and B small ones, B may finish encoding first but still waits for A.
  const auto previous = std::exchange(lastAsyncCommit_, std::make_shared<CommitOrder>());
  // Runs on every exit, an exception included, so that a failed commit does not strand the ones
  // behind it.
  struct FinishOnExit {
    std::shared_ptr<CommitOrder> order;
    ~FinishOnExit() { order->finish(); }
  } finishOnExit{lastAsyncCommit_};

  // Captures copies, because the worker must not share the lists with this coroutine, which needs
  // them again afterwards.
  auto blocking = [images, files] { return sent_message::attachmentMetadata(images, files); };
  Metadata entries = co_await platform::async::runBlocking(std::move(blocking), platform::async::WorkPriority::utility);
  // The predecessor may have ended during the encoding; a waiter added then would never be
  // resumed. Nothing suspends between this check and the push.
  if (previous && !previous->done) {
    co_await platform::async::withContinuation<void>(
        [&previous](Continuation<void> waiter) { previous->waiters.push_back(std::move(waiter)); });
  }
  // Selects only a conversation the caller named. The result is computed before finishOnExit runs,
  // so the next commit already sees this one's busy mark and queues behind it.
  co_return finishCommit(target, content, images, files, blocks, conversationID.has_value(), entries);
}

// Sends

MessageSender::Task<void> MessageSender::sendMessage(std::string content, std::optional<UUID> conversationID) {
  const auto self = shared_from_this();
  std::optional<MessageSendCommit> commit;
  // Staged attachments take the asynchronous path, which encodes them off the main actor; plain
  // text is committed at once.
  if (!pendingImageAttachments().empty() || !pendingFileAttachments().empty()) {
    CollapsedBlocks noBlocks;
    commit = co_await commitAsync(std::move(content), pendingImageAttachments(), pendingFileAttachments(),
                                  std::move(noBlocks), conversationID);
  } else {
    commit = commitMessage(std::move(content), ImageAttachments{}, FileAttachments{}, conversationID);
  }
  if (!commit) co_return;
  // Also reached for a queued commit, which carries no userMessageID.
  co_await startTurn(*commit);
}

MessageSender::Task<void> MessageSender::sendMessage(std::string content, ImageAttachments imageAttachments,
                                                     FileAttachments fileAttachments,
                                                     std::optional<UUID> conversationID) {
  const auto self = shared_from_this();
  CollapsedBlocks noBlocks;
  // Uses the caller's attachments, not the staged ones, and goes through the ordered path even
  // when both lists are empty.
  const auto commit = co_await commitAsync(std::move(content), std::move(imageAttachments), std::move(fileAttachments),
                                           std::move(noBlocks), conversationID);
  if (!commit) co_return;
  co_await startTurn(*commit);
}

}  // namespace kivo::plugin_message_sender
