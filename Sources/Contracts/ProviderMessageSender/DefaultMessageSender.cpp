/*
 * Turns a text with its attachments into a stored user message and follows the agent loop's turn
 * for it. A commit either stores the message, after which startTurn must be called, or queues it
 * while the conversation is busy. startTurn runs a task that waits for an outcome;
 * handleAgentLoopEvent delivers it, and the end of the turn sends the next queued message.
 * pendingTurnStarts_ covers the time from commit to startTurn and currentTasks_ the time after it.
 * These maps are changed without a lock, so calls and events must not overlap on different
 * threads.
 */
#include "ProviderMessageSender/DefaultMessageSender.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "ProviderAgentLoop/AgentLoopErrorText.hpp"
#include "ProviderMessageSender/SentMessageParts.hpp"

namespace kivo::provider_message_sender {

using platform::async::Continuation;
using platform::async::spawn;
using platform::foundation::UUID;
using provider_agent_loop::AgentLoopEvent;
using provider_agent_loop::AgentLoopOutcome;
using provider_message::CollapsedContentBlockMetadata;
using provider_message::Message;
using provider_message::MessageMetadata;
using sent_message::attachmentMetadata;
using sent_message::merged;
using sent_message::userMessage;

namespace {

bool isBlank(const std::string& text) { return platform::unicode::trimWhitespaceAndNewlines(text).empty(); }

}  // namespace

// The observer is registered here and not in the constructor, because a weak pointer to the sender
// exists only once a shared_ptr owns it.
std::shared_ptr<DefaultMessageSender> DefaultMessageSender::make(
    std::shared_ptr<provider_conversation::ConversationManaging> conversations,
    std::shared_ptr<provider_message::MessageManaging> messages,
    std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop) {
  std::shared_ptr<DefaultMessageSender> sender(
      new DefaultMessageSender(std::move(conversations), std::move(messages), std::move(agentLoop)));
  // The capture is weak because the sender owns the agent loop, which holds this observer: a
  // strong pointer would close a cycle and keep both alive. An event that comes after the sender
  // is gone is dropped.
  sender->agentLoopObserver_ =
      sender->agentLoop_->addObserver([weak = std::weak_ptr(sender)](const AgentLoopEvent& event) {
        if (const auto self = weak.lock()) self->handleAgentLoopEvent(event);
      });
  return sender;
}

DefaultMessageSender::DefaultMessageSender(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                                           std::shared_ptr<provider_message::MessageManaging> messages,
                                           std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop)
    : conversations_(std::move(conversations)), messages_(std::move(messages)), agentLoop_(std::move(agentLoop)) {}

DefaultMessageSender::~DefaultMessageSender() = default;

// One flag stands for all conversations, so it may fall only when none has a running task or a
// stored message still waiting for its startTurn.
void DefaultMessageSender::recomputeSending() { setSending(!currentTasks_.empty() || !pendingTurnStarts_.empty()); }

void DefaultMessageSender::consumeStagedAttachments(const ImageAttachments& images, const FileAttachments& files) {
  auto& staged = stagedAttachments();
  // Staged attachments are cleared only if they are exactly those just sent. If [A] was sent and
  // the user has meanwhile staged [A, B], the lists differ and the new selection stays. Images and
  // files are judged separately.
  if (!staged.images().empty() && staged.images() == images) staged.clearImages();
  if (!staged.files().empty() && staged.files() == files) staged.clearFiles();
}

// Commits

bool DefaultMessageSender::shouldQueue(const UUID& conversationID) const {
  // The loop is asked as well because the two maps do not know every turn: one continued through
  // resume, for instance, gets no entry in currentTasks_.
  return currentTasks_.contains(conversationID) || pendingTurnStarts_.contains(conversationID) ||
         agentLoopKeepsBusy(*agentLoop_, conversationID);
}

// The common end of the direct and the background commit. It gives nothing for an empty message, a
// commit without a message id when queued, and one with the id when stored.
std::optional<MessageSendCommit> DefaultMessageSender::completeCommit(
    const UUID& conversationID, const std::string& content, const ImageAttachments& images,
    const FileAttachments& files, const CollapsedBlocks& blocks, bool select,
    const std::optional<Metadata>& precomputedMetadata) {
  std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(content);
  // The background path arrives here without an earlier check for blank input, so this test is
  // needed even though commitMessage makes a similar one.
  if (trimmed.empty() && images.empty() && files.empty()) return std::nullopt;
  // The blocks were made for the untrimmed content. They have to be adapted while both texts are
  // at hand, since the trimmed one is moved away below.
  CollapsedBlocks rebasedBlocks = sent_message::blocksForTrimmedText(blocks, content, trimmed);
  if (select && conversations_->selectedConversationID() != conversationID) {
    conversations_->selectConversation(conversationID);
  }

  if (shouldQueue(conversationID)) {
    // The message itself is built only when its turn comes, in sendNextQueuedMessage. Metadata
    // that was already encoded travels with the entry, so that work is not done twice.
    enqueue(PendingChatMessage{.id = UUID::random(),
                               .conversationID = conversationID,
                               .content = std::move(trimmed),
                               .imageAttachments = images,
                               .fileAttachments = files,
                               .collapsedBlocks = std::move(rebasedBlocks),
                               .attachmentMetadata = precomputedMetadata});
    consumeStagedAttachments(images, files);
    return MessageSendCommit{.conversationID = conversationID};
  }

  Message message = userMessage(conversationID, std::move(trimmed),
                                merged(precomputedMetadata ? *precomputedMetadata : attachmentMetadata(images, files),
                                       CollapsedContentBlockMetadata::encodeCollapsedBlocks(rebasedBlocks)));
  // Read before the message is moved into the store.
  const UUID messageID = message.id;
  // An outcome nobody waited for, such as the end of a resumed turn, may still be kept here. Left
  // in place, it would end the new turn's wait at once with the old result.
  completedOutcomes_.erase(conversationID);
  // Marked before the message is inserted, so another commit for this conversation, even one made
  // from inside insertMessage, is queued. The mark stays until startTurn or a cancel removes it; a
  // caller that skips startTurn keeps the conversation queuing.
  pendingTurnStarts_.insert(conversationID);
  messages_->insertMessage(std::move(message), conversationID);
  consumeStagedAttachments(images, files);
  return MessageSendCommit{.conversationID = conversationID, .userMessageID = messageID};
}

std::optional<MessageSendCommit> DefaultMessageSender::commitMessage(std::string content,
                                                                     std::optional<UUID> conversationID) {
  return commitMessage(std::move(content), pendingImageAttachments(), pendingFileAttachments(), {}, conversationID);
}

std::optional<MessageSendCommit> DefaultMessageSender::commitMessage(std::string content,
                                                                     ImageAttachments imageAttachments,
                                                                     FileAttachments fileAttachments,
                                                                     std::optional<UUID> conversationID) {
  return commitMessage(std::move(content), std::move(imageAttachments), std::move(fileAttachments), {}, conversationID);
}

std::optional<MessageSendCommit> DefaultMessageSender::commitMessage(std::string content,
                                                                     ImageAttachments imageAttachments,
                                                                     FileAttachments fileAttachments,
                                                                     CollapsedBlocks collapsedBlocks,
                                                                     std::optional<UUID> conversationID) {
  // Checked before the conversation is resolved, so blank input without attachments has no effect
  // on the conversations.
  if (isBlank(content) && imageAttachments.empty() && fileAttachments.empty()) return std::nullopt;
  const UUID target = resolveConversation(*conversations_, conversationID);
  return completeCommit(target, content, imageAttachments, fileAttachments, collapsedBlocks, true, std::nullopt);
}

MessageSendingProviding::Task<std::optional<MessageSendCommit>> DefaultMessageSender::commitMessageInBackground(
    std::string content, ImageAttachments imageAttachments, FileAttachments fileAttachments,
    std::optional<UUID> conversationID) {
  CollapsedBlocks noBlocks;
  co_return co_await commitInBackgroundChain(std::move(content), std::move(imageAttachments),
                                             std::move(fileAttachments), std::move(noBlocks), conversationID);
}

MessageSendingProviding::Task<std::optional<MessageSendCommit>> DefaultMessageSender::commitMessageInBackground(
    std::string content, ImageAttachments imageAttachments, FileAttachments fileAttachments,
    CollapsedBlocks collapsedBlocks, std::optional<UUID> conversationID) {
  co_return co_await commitInBackgroundChain(std::move(content), std::move(imageAttachments),
                                             std::move(fileAttachments), std::move(collapsedBlocks), conversationID);
}

MessageSendingProviding::Task<std::optional<MessageSendCommit>> DefaultMessageSender::commitInBackgroundChain(
    std::string content, ImageAttachments images, FileAttachments files, CollapsedBlocks blocks,
    std::optional<UUID> conversationID) {
  using Commit = std::optional<MessageSendCommit>;
  // Takes the current tail as its predecessor, and the tail is replaced below without a suspension
  // in between. Background commits thus form a chain and finish in the order in which they got
  // here, however long their attachments take to encode.
  auto commitTask = spawn([self = shared_from_this(), previous = backgroundCommitTail_, content = std::move(content),
                           images = std::move(images), files = std::move(files), blocks = std::move(blocks),
                           conversationID]() -> Task<Commit> {
    if (previous) co_await previous->value();
    // Resolved only after the predecessor is done, so a change of selection made by that commit is
    // already visible.
    const UUID target = resolveConversation(*self->conversations_, conversationID);
    // Works on copies, because the originals are still needed for the commit after the encoding.
    auto blocking = [images, files] { return attachmentMetadata(images, files); };
    Metadata metadata =
        co_await platform::async::runBlocking(std::move(blocking), platform::async::WorkPriority::utility);
    // Whether to queue is decided after the encoding, on the state of that moment: if a turn
    // started meanwhile, this message goes to the queue. The conversation is selected only if the
    // caller named one.
    co_return self->completeCommit(target, content, images, files, blocks, conversationID.has_value(), metadata);
  });
  // The tail is a wrapper that swallows the commit's exception. If commit A fails, B still runs
  // after it, while A's own caller gets the error from the await at the end.
  backgroundCommitTail_ = spawn([commitTask]() -> Task<void> {
    try {
      co_await commitTask.value();
    } catch (...) {
      // A failed link does not stop the chain.
    }
  });
  co_return co_await commitTask.value();
}

// Turns

MessageSendingProviding::Task<AgentLoopOutcome> DefaultMessageSender::waitForAgentLoop(UUID conversationID) {
  // The outcome and the waiter can come in either order. An outcome that came first was kept and
  // is taken out here, so it serves one wait only; otherwise the waiter is parked until
  // handleAgentLoopEvent resumes it.
  if (const auto found = completedOutcomes_.find(conversationID); found != completedOutcomes_.end()) {
    AgentLoopOutcome outcome = found->second;
    completedOutcomes_.erase(found);
    co_return outcome;
  }
  auto suspend = [this, conversationID](Continuation<AgentLoopOutcome> waiter) {
    pendingOutcomes_[conversationID].push_back(std::move(waiter));
  };
  co_return co_await platform::async::withContinuation<AgentLoopOutcome>(std::move(suspend));
}

void DefaultMessageSender::startTurnTask(const UUID& conversationID) {
  setSending(true);
  notify({MessageSenderEvent::Started{conversationID}});
  // Tells a turn's task from its successors. A cancel removes the task but not its number: if task
  // 1 is cancelled and a queued message starts task 2, the late end of task 1 no longer matches
  // and changes nothing.
  const std::int64_t generation = turnGenerations_[conversationID] + 1;
  turnGenerations_[conversationID] = generation;
  currentTasks_[conversationID] = spawn([weak = weak_from_this(), conversationID, generation]() -> Task<void> {
    auto self = weak.lock();
    if (!self) co_return;
    // The wait itself does not keep the sender alive: only its event handling resumes it.
    DefaultMessageSender* sender = self.get();
    self.reset();
    const AgentLoopOutcome outcome = co_await sender->waitForAgentLoop(conversationID);
    // Locked again because the sender was not kept alive during the wait; if it is gone, there is
    // no state left to update.
    if (const auto owner = weak.lock()) owner->finishTurnTask(conversationID, generation, outcome);
  });
}

void DefaultMessageSender::finishTurnTask(const UUID& conversationID, std::int64_t generation,
                                          const AgentLoopOutcome& outcome) {
  const auto found = turnGenerations_.find(conversationID);
  if (found == turnGenerations_.end() || found->second != generation) return;  // a newer turn task took over
  turnGenerations_.erase(found);
  // Has to go before the queue is served, since sendNextQueuedMessage returns early while the
  // conversation has a task.
  currentTasks_.erase(conversationID);
  // A suspended turn is not over, so queued messages keep waiting until it is resumed or
  // cancelled.
  if (outcome.kind() != AgentLoopOutcome::Kind::suspended) sendNextQueuedMessage(conversationID);
  // Comes last, so that a turn just started from the queue is counted and the flag does not drop
  // between two messages.
  recomputeSending();
}

MessageSendingProviding::Task<void> DefaultMessageSender::startTurn(MessageSendCommit commit) {
  // A queued commit has no message id; its turn is started later from the queue.
  if (!commit.userMessageID) co_return;
  const UUID conversationID = commit.conversationID;
  // The task is entered before the pending mark is removed, so there is no moment at which the
  // conversation looks idle and a second message could slip past the queue.
  startTurnTask(conversationID);
  pendingTurnStarts_.erase(conversationID);
  // A copy of the handle, because finishTurnTask removes the map entry while this coroutine is
  // still waiting on it.
  const platform::async::TaskHandle<void> task = currentTasks_.at(conversationID);
  co_await task.value();
}

MessageSendingProviding::Task<void> DefaultMessageSender::sendMessage(std::string content,
                                                                      std::optional<UUID> conversationID) {
  std::optional<MessageSendCommit> commit;
  // Without attachments there is nothing to encode, so the message is committed right here instead
  // of through the background chain.
  if (pendingImageAttachments().empty() && pendingFileAttachments().empty()) {
    commit = commitMessage(std::move(content), {}, {}, {}, conversationID);
  } else {
    CollapsedBlocks noBlocks;
    commit = co_await commitInBackgroundChain(std::move(content), pendingImageAttachments(), pendingFileAttachments(),
                                              std::move(noBlocks), conversationID);
  }
  if (!commit) co_return;
  co_await startTurn(*commit);
}

MessageSendingProviding::Task<void> DefaultMessageSender::sendMessage(std::string content,
                                                                      ImageAttachments imageAttachments,
                                                                      FileAttachments fileAttachments,
                                                                      std::optional<UUID> conversationID) {
  CollapsedBlocks noBlocks;
  const auto commit = co_await commitInBackgroundChain(std::move(content), std::move(imageAttachments),
                                                       std::move(fileAttachments), std::move(noBlocks), conversationID);
  if (!commit) co_return;
  co_await startTurn(*commit);
}

// Ends a turn for everyone concerned: observers are notified first, then waiting tasks are resumed
// or the outcome is kept, and last the queue may move on.
void DefaultMessageSender::handleAgentLoopEvent(const AgentLoopEvent& event) {
  std::optional<AgentLoopOutcome> outcome;
  const UUID conversationID = event.conversationID();
  if (const auto* suspended = event.as<AgentLoopEvent::Suspended>()) {
    outcome = AgentLoopOutcome::suspended(suspended->suspension.suspensionID);
    notify({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
  } else if (event.as<AgentLoopEvent::Completed>() != nullptr) {
    outcome = AgentLoopOutcome::completed();
    notify({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
  } else if (event.as<AgentLoopEvent::Cancelled>() != nullptr) {
    outcome = AgentLoopOutcome::cancelled();
    notify({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
  } else if (const auto* failed = event.as<AgentLoopEvent::Failed>()) {
    notify({MessageSenderEvent::TurnFailed{conversationID, failed->reason}});
    outcome = AgentLoopOutcome::failed(failed->reason);
  } else {
    return;  // started, tool calls, model answers and resumption change nothing here
  }
  // Lets cancelCurrentSend see that the loop reported the end itself while its cancel call was
  // running.
  if (cancellingConversations_.contains(conversationID)) reportedWhileCancelling_.insert(conversationID);

  // The list is taken out of the map before the waiters run, so a wait for a following turn goes
  // into a new list and is not resumed with this outcome.
  auto waiters = pendingOutcomes_.extract(conversationID);
  if (waiters.empty() || waiters.mapped().empty()) {
    completedOutcomes_.insert_or_assign(conversationID, *outcome);
  } else {
    for (const auto& waiter : waiters.mapped()) waiter.resume(*outcome);
  }

  // While a task exists, its finishTurnTask serves the queue. This branch covers ends without one:
  // resumed turns, and cancelled turns whose task was removed beforehand.
  if (outcome->kind() != AgentLoopOutcome::Kind::suspended && !currentTasks_.contains(conversationID) &&
      !drainingConversations_.contains(conversationID)) {
    sendNextQueuedMessage(conversationID);
  }
}

void DefaultMessageSender::sendNextQueuedMessage(const UUID& conversationID) {
  // Makes repeated calls for the same end harmless: with two queued messages, the first call
  // starts one turn, and the second call finds its task and leaves the other message queued.
  if (drainingConversations_.contains(conversationID) || currentTasks_.contains(conversationID)) return;
  const auto found = pendingQueues().find(conversationID);
  if (found == pendingQueues().end()) return;
  if (found->second.empty()) {
    pendingQueues().erase(found);
    return;
  }
  // Observers and the message store are called below and may lead back here; the mark stops such a
  // nested call from taking a second entry.
  drainingConversations_.insert(conversationID);
  PendingChatMessage entry = std::move(found->second.front());
  // Removed before observers are told, so they see the queue without this entry. An emptied list
  // is dropped from the map, after which the iterator may not be used.
  found->second.erase(found->second.begin());
  if (found->second.empty()) pendingQueues().erase(found);
  notify({MessageSenderEvent::PendingMessagesChanged{conversationID}});

  MessageMetadata metadata =
      merged(entry.attachmentMetadata ? *entry.attachmentMetadata
                                      : attachmentMetadata(entry.imageAttachments, entry.fileAttachments),
             CollapsedContentBlockMetadata::encodeCollapsedBlocks(entry.collapsedBlocks));
  completedOutcomes_.erase(conversationID);
  messages_->insertMessage(userMessage(conversationID, std::move(entry.content), std::move(metadata)), conversationID);
  // Enters the new task before the draining mark is lifted, so one of the two guards holds
  // throughout.
  startTurnTask(conversationID);
  drainingConversations_.erase(conversationID);
}

void DefaultMessageSender::cancelCurrentSend() {
  const auto selected = conversations_->selectedConversationID();
  if (!selected) return;
  const UUID conversationID = *selected;
  // Noted before the entries are erased below, as it later decides whether a missing report has to
  // be made up for.
  const bool hadSendInFlight = currentTasks_.contains(conversationID) || pendingTurnStarts_.contains(conversationID);
  if (!agentLoop_->hasActiveTurn(conversationID) && !agentLoop_->pendingSuspension(conversationID) &&
      !hadSendInFlight) {
    return;
  }
  // The task is removed before the loop is told to cancel. When the loop then reports from inside
  // that call, the event handler finds no task and sends the next queued message itself.
  if (const auto task = currentTasks_.find(conversationID); task != currentTasks_.end()) {
    task->second.cancel();
    currentTasks_.erase(task);
  }
  pendingTurnStarts_.erase(conversationID);

  cancellingConversations_.insert(conversationID);
  agentLoop_->cancel(conversationID);
  cancellingConversations_.erase(conversationID);
  // Reads and clears the report in one step, so it cannot count for a later cancel.
  const bool reported = reportedWhileCancelling_.erase(conversationID) > 0;

  // The agent loop normally reports the cancelled turn itself, from inside cancel. Only when it
  // did not is the end fed here, so the turn ends once: one turnCompleted for the observers, and
  // one queued message goes out for it.
  if (hadSendInFlight && !reported) {
    handleAgentLoopEvent({AgentLoopEvent::Cancelled{conversationID, agentLoop_->currentTurnID(conversationID)}});
  }
  // The cancel may already have started a queued message; its task is then in the map and the flag
  // stays up.
  if (currentTasks_.empty() && pendingTurnStarts_.empty()) setSending(false);
}

// Continues a suspended turn and waits for the loop directly. No entry is made in currentTasks_,
// so the sending flag is raised by hand and the queue is served here as well.
MessageSendingProviding::Task<AgentLoopOutcome> DefaultMessageSender::resume(
    UUID conversationID, provider_agent_loop::AgentTurnResumeRequest request) {
  setSending(true);
  notify({MessageSenderEvent::Started{conversationID}});
  std::optional<AgentLoopOutcome> outcome;
  std::exception_ptr error;
  try {
    outcome = co_await agentLoop_->resume(std::move(request), conversationID);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    // Observers hear of the failure and the flag is brought up to date before the exception goes
    // on to the caller.
    notify({MessageSenderEvent::TurnFailed{conversationID,
                                           provider_agent_loop::AgentLoopErrorText::localizedDescription(error)}});
    recomputeSending();
    std::rethrow_exception(error);
  }
  notify({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
  // The loop's own event may already have sent the next message; its task then makes this call
  // return without taking another.
  if (outcome->kind() != AgentLoopOutcome::Kind::suspended) sendNextQueuedMessage(conversationID);
  recomputeSending();
  co_return *outcome;
}

}  // namespace kivo::provider_message_sender
