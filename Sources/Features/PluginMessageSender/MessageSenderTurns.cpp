// The turn half of MessageSender: pending queues, turn tracking, the agent loop's events, draining,
// stopping, resuming and deleted conversations.
#include <algorithm>
#include <exception>
#include <utility>

#include "Platform/Async/Cancellation.hpp"
#include "PluginMessageSender/MessageSender.hpp"
#include "ProviderAgentLoop/AgentLoopErrorText.hpp"
#include "ProviderMessage/CollapsedContentBlock.hpp"
#include "ProviderMessageSender/SentMessageParts.hpp"

namespace kivo::plugin_message_sender {

using platform::async::Continuation;
using platform::foundation::UUID;
using provider_agent_loop::AgentLoopEvent;
using provider_agent_loop::AgentLoopOutcome;
using provider_agent_loop::AgentLoopState;
using provider_message::CollapsedContentBlockMetadata;

namespace sent_message = provider_message_sender::sent_message;

namespace {

// A suspended turn is paused, not ended: it can still be resumed. The callers therefore hold back
// the next queued message on this outcome.
bool isSuspension(const AgentLoopOutcome& outcome) { return outcome.kind() == AgentLoopOutcome::Kind::suspended; }

}  // namespace

// Queues

void MessageSender::restorePendingMessages(const std::vector<PendingChatMessage>& messages) {
  if (messages.empty()) return;
  std::vector<UUID> order;
  std::unordered_map<UUID, std::vector<PendingChatMessage>> groups;
  // Splits the flat list into one queue per conversation, in order of first appearance. A1, B1, A2
  // gives the order A, B with the queues A: A1, A2 and B: B1.
  for (const auto& message : messages) {
    if (deletedConversations_.contains(message.conversationID)) continue;
    auto [group, added] = groups.try_emplace(message.conversationID);
    if (added) order.push_back(message.conversationID);
    group->second.push_back(message);
  }
  for (const UUID& conversationID : order) {
    // The restored queue replaces one already in memory instead of being appended to it. Nothing
    // is sent here; the messages wait until something drains the conversation. The event follows
    // the insertion, so an observer that reads the queues finds the new one.
    pendingQueues().insert_or_assign(conversationID, std::move(groups.at(conversationID)));
    notify({MessageSenderEvent::PendingMessagesChanged{conversationID}});
  }
}

std::vector<MessageSender::PendingChatMessage> MessageSender::pendingMessageSnapshot() const {
  std::vector<std::pair<std::string, const std::vector<PendingChatMessage>*>> queues;
  for (const auto& [conversationID, queue] : pendingQueues()) queues.emplace_back(conversationID.uuidString(), &queue);
  // Sorting by id text makes the result independent of the map's iteration order, so equal queues
  // give an equal snapshot. The pointers collected above stay valid because the map is not changed
  // in between.
  std::sort(queues.begin(), queues.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PendingChatMessage> snapshot;
  for (const auto& [text, queue] : queues) snapshot.insert(snapshot.end(), queue->begin(), queue->end());
  return snapshot;
}

// Tracking

MessageSender::Task<void> MessageSender::startTurn(MessageSendCommit commit) {
  // Without a user message id, or for a deleted conversation, the coroutine ends before any
  // Started event and no tracking begins.
  if (!commit.userMessageID) co_return;
  const UUID conversationID = commit.conversationID;
  if (deletedConversations_.contains(conversationID)) co_return;
  // Keeps the sender alive while this call waits; the tracking task itself holds it only weakly.
  const auto self = shared_from_this();
  const auto task = startTurnTask(conversationID);
  // Dropped only after startTurnTask has entered the conversation in currentTasks_. In the
  // opposite order there would be a moment with neither mark, in which drainNextPendingMessage
  // could send a queued message beside this one.
  pendingTurnStarts_.erase(conversationID);
  co_await task.value();
}

platform::async::TaskHandle<void> MessageSender::startTurnTask(const UUID& conversationID) {
  setSending(true);
  notify({MessageSenderEvent::Started{conversationID}});
  // The generation tells a late task from the current one. The first tracking gets 0 + 1 = 1; if
  // it is stopped and a new message starts before it finishes, the new one gets 2, and finishTurn
  // called with 1 then changes nothing.
  const std::int64_t generation = turnGenerations_[conversationID] + 1;
  turnGenerations_[conversationID] = generation;
  auto task = platform::async::spawn([weak = weak_from_this(), conversationID, generation]() -> Task<void> {
    auto self = weak.lock();
    if (!self) co_return;
    // A task cancelled before it waits finishes at once and leaves no waiter behind. If another
    // turn has taken its place, the generation test in finishTurn makes this call a no-op.
    if (platform::async::isCancelled()) {
      self->finishTurn(conversationID, generation, AgentLoopOutcome::cancelled());
      co_return;
    }
    if (self->writtenWithoutTurn_.erase(conversationID) > 0) {
      // No turn comes for this message: as far as the sender is concerned it is done.
      self->finishTurn(conversationID, generation, AgentLoopOutcome::completed());
      co_return;
    }
    // The wait does not keep the sender alive.
    self.reset();
    // Woken by deliverOutcome, or at once by an outcome that came early. The sender may have gone
    // during the wait, so it is locked again before use.
    const AgentLoopOutcome outcome = co_await waitForAgentLoop(weak, conversationID);
    if (const auto owner = weak.lock()) owner->finishTurn(conversationID, generation, outcome);
  });
  currentTasks_.insert_or_assign(conversationID, task);
  return task;
}

MessageSender::Task<AgentLoopOutcome> MessageSender::waitForAgentLoop(std::weak_ptr<MessageSender> weak,
                                                                      UUID conversationID) {
  // The turn may end before its tracking begins to wait. In that case deliverOutcome has left the
  // outcome in completedOutcomes_, and it is taken out here so that it serves one wait only;
  // otherwise the continuation is parked. Capturing weak by reference works because it is a
  // parameter in this coroutine's frame.
  auto suspend = [&weak, conversationID](Continuation<AgentLoopOutcome> waiter) {
    const auto sender = weak.lock();
    if (!sender) {
      waiter.resume(AgentLoopOutcome::cancelled());
      return;
    }
    if (const auto found = sender->completedOutcomes_.find(conversationID); found != sender->completedOutcomes_.end()) {
      AgentLoopOutcome outcome = found->second;
      sender->completedOutcomes_.erase(found);
      waiter.resume(std::move(outcome));
      return;
    }
    sender->pendingOutcomes_[conversationID].push_back(std::move(waiter));
  };
  co_return co_await platform::async::withContinuation<AgentLoopOutcome>(std::move(suspend));
}

void MessageSender::finishTurn(const UUID& conversationID, std::int64_t generation, const AgentLoopOutcome& outcome) {
  const auto found = turnGenerations_.find(conversationID);
  // Fails for a task that a newer turn has replaced, and for a deleted conversation, whose
  // generation has been erased.
  if (found == turnGenerations_.end() || found->second != generation) return;
  turnGenerations_.erase(found);
  // Must precede the drain, which refuses a conversation that still has a task. Recomputing comes
  // last so that it sees the turn a drained message may have started.
  currentTasks_.erase(conversationID);
  if (!isSuspension(outcome)) drainNextPendingMessage(conversationID);
  recomputeSending();
}

// The agent loop's events

bool MessageSender::alreadyNotifiedTerminal(const std::optional<UUID>& turnID, const UUID& conversationID) {
  // One end can arrive twice, as the agent loop's event and as the return value of resume. The
  // first caller records the turn id and gets false, the second gets true and stays silent.
  // Without an id nothing can be compared, so the end is announced.
  if (!turnID) return false;
  auto& ends = turnEnds_[conversationID];
  if (ends.notified == turnID) return true;
  ends.notified = *turnID;
  // Only a conversation whose last seen turn has ended is put on the list from which old records
  // are dropped. Started and Resumed take it off again, so the record of a running turn is not
  // aged out.
  if (!ends.active || ends.active == ends.notified) {
    endedTurnFilters_.touch(conversationID);
    for (const auto& old : endedTurnFilters_.overflow(keptEndedTurnFilters)) {
      endedTurnFilters_.erase(old);
      turnEnds_.erase(old);
    }
  }
  return false;
}

// Turns an event into an outcome in fixed steps: refuse events of another turn, announce the end
// to observers, hand the outcome to the waiting task, then drain if no task will. Announcing first
// lets observers hear of the end before the Started event of the next queued message.
void MessageSender::handleAgentLoopEvent(const AgentLoopEvent& event) {
  const UUID conversationID = event.conversationID();
  // A terminal event of another turn than the one last seen starting is not this conversation's news.
  const auto isOtherTurn = [&](const UUID& turnID) {
    // With turn T2 active, a late Completed for T1 is refused. When no start has been seen there
    // is nothing to compare with, and the event is accepted.
    const auto ends = turnEnds_.find(conversationID);
    return ends != turnEnds_.end() && ends->second.active && *ends->second.active != turnID;
  };

  std::optional<AgentLoopOutcome> outcome;
  if (const auto* started = event.as<AgentLoopEvent::Started>()) {
    turnEnds_[conversationID].active = started->turnID;
    endedTurnFilters_.erase(conversationID);
    // An outcome still kept here belongs to an earlier turn; the tracking of the new one would
    // otherwise take it and finish at once.
    completedOutcomes_.erase(conversationID);
    return;
  } else if (const auto* resumed = event.as<AgentLoopEvent::Resumed>()) {
    turnEnds_[conversationID].active = resumed->turnID;
    endedTurnFilters_.erase(conversationID);
    completedOutcomes_.erase(conversationID);
    return;
  } else if (const auto* completed = event.as<AgentLoopEvent::Completed>()) {
    if (isOtherTurn(completed->turnID)) return;
    outcome = AgentLoopOutcome::completed();
    // The filter silences only the announcement. The outcome is still delivered below, since a
    // task may be waiting for it.
    if (!alreadyNotifiedTerminal(completed->turnID, conversationID)) {
      notify({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
    }
  } else if (const auto* failed = event.as<AgentLoopEvent::Failed>()) {
    if (isOtherTurn(failed->turnID)) return;
    outcome = AgentLoopOutcome::failed(failed->reason);
    if (!alreadyNotifiedTerminal(failed->turnID, conversationID)) {
      notify({MessageSenderEvent::TurnFailed{conversationID, failed->reason}});
    }
  } else if (const auto* cancelled = event.as<AgentLoopEvent::Cancelled>()) {
    // A cancellation may carry no turn id; it then counts for whichever turn the conversation has.
    if (cancelled->turnID && isOtherTurn(*cancelled->turnID)) return;
    outcome = AgentLoopOutcome::cancelled();
    if (!alreadyNotifiedTerminal(cancelled->turnID, conversationID)) {
      notify({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
    }
  } else if (const auto* suspended = event.as<AgentLoopEvent::Suspended>()) {
    // Counts only while the agent loop is still in this very suspension: state, turn and
    // suspension id must all match. An event that arrives after the turn was resumed is dropped.
    // The turn is not recorded as notified, so its real end is still announced later.
    const auto pending = agentLoop_->pendingSuspension(conversationID);
    if (agentLoop_->state(conversationID) != AgentLoopState::suspended ||
        agentLoop_->currentTurnID(conversationID) != std::optional(suspended->turnID) || !pending ||
        pending->suspensionID != suspended->suspension.suspensionID) {
      return;
    }
    outcome = AgentLoopOutcome::suspended(suspended->suspension.suspensionID);
    notify({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
  } else {
    return;  // tool calls and model answers change nothing here
  }

  // Tells cancelCurrentSend, which may be further up the call stack, that the end has been handled
  // here.
  if (cancellingConversation_ == conversationID && !isSuspension(*outcome)) endReportedWhileCancelling_ = true;
  deliverOutcome(conversationID, *outcome);
  // A turn no tracking task follows (started elsewhere, or whose task a stop removed) drains here.
  if (!isSuspension(*outcome) && !currentTasks_.contains(conversationID) &&
      !pendingTurnStarts_.contains(conversationID)) {
    drainNextPendingMessage(conversationID);
  }
}

void MessageSender::deliverOutcome(const UUID& conversationID, const AgentLoopOutcome& outcome) {
  // The waiters leave the map before any is resumed. A resumed one may start the next turn, whose
  // waiter then goes into a fresh entry instead of the list being walked.
  auto waiters = pendingOutcomes_.extract(conversationID);
  if (waiters.empty() || waiters.mapped().empty()) {
    // Kept for a tracking of this sender's that has not begun to wait; a turn it does not track
    // (one the ACP server or an automation started) has nobody to read it, and the next message
    // written would drop it anyway.
    const bool tracked = currentTasks_.contains(conversationID) || pendingTurnStarts_.contains(conversationID) ||
                         drainingConversations_.contains(conversationID);
    if (tracked) {
      completedOutcomes_.insert_or_assign(conversationID, outcome);
    } else {
      completedOutcomes_.erase(conversationID);
    }
    return;
  }
  for (const auto& waiter : waiters.mapped()) waiter.resume(outcome);
}

// Draining

void MessageSender::drainNextPendingMessage(const UUID& conversationID) {
  // Allows one send at a time per conversation: a turn being written, about to start or tracked
  // blocks the next. This also makes repeated calls for one ended turn harmless, as the second
  // finds the first one's task.
  if (deletedConversations_.contains(conversationID) || drainingConversations_.contains(conversationID) ||
      currentTasks_.contains(conversationID) || pendingTurnStarts_.contains(conversationID)) {
    return;
  }
  const auto found = pendingQueues().find(conversationID);
  if (found == pendingQueues().end() || found->second.empty()) {
    if (found != pendingQueues().end()) pendingQueues().erase(found);
    return;
  }
  // Set before the event and the write below, because either can lead back into this method;
  // without the mark a second message would leave the queue for the same ended turn.
  drainingConversations_.insert(conversationID);
  PendingChatMessage next = std::move(found->second.front());
  found->second.erase(found->second.begin());
  // An emptied queue loses its map entry. The iterator is not used after the event, since
  // observers may change the queues.
  if (found->second.empty()) pendingQueues().erase(found);
  notify({MessageSenderEvent::PendingMessagesChanged{conversationID}});

  // Metadata stored with the message takes precedence; only without it is it built from the image
  // and file attachments. The collapsed blocks are merged in either way.
  auto metadata = sent_message::merged(
      next.attachmentMetadata ? *next.attachmentMetadata
                              : sent_message::attachmentMetadata(next.imageAttachments, next.fileAttachments),
      CollapsedContentBlockMetadata::encodeCollapsedBlocks(next.collapsedBlocks));
  // Writing may already set the agent loop going. An outcome reported before the task waits is
  // kept, because deliverOutcome counts a draining conversation as tracked.
  writeUserMessage(conversationID,
                   sent_message::userMessage(conversationID, std::move(next.content), std::move(metadata)));
  startTurnTask(conversationID);
  // By now currentTasks_ holds the conversation, so the guard above has no gap.
  drainingConversations_.erase(conversationID);
}

// Stopping and resuming

void MessageSender::cancelCurrentSend() {
  const auto selected = conversations_->selectedConversationID();
  if (!selected) return;
  const UUID conversationID = *selected;
  // Read before the entries are removed below, since the fallback report at the end depends on it.
  const bool owned = currentTasks_.contains(conversationID) || pendingTurnStarts_.contains(conversationID);
  if (!agentLoop_->hasActiveTurn(conversationID) && !agentLoop_->pendingSuspension(conversationID) && !owned) return;

  if (const auto task = currentTasks_.find(conversationID); task != currentTasks_.end()) {
    task->second.cancel();
    // Removed before the agent loop is told, so that its report finds no tracking task and drains
    // the queue itself. The generation stays, so a message drained meanwhile gets a higher one and
    // the stopped task can no longer finish it.
    currentTasks_.erase(task);
  }
  pendingTurnStarts_.erase(conversationID);

  // The previous values are put back afterwards, so a stop made by an observer during this one
  // does not disturb the outer call's flag.
  const auto outerCancelling = std::exchange(cancellingConversation_, conversationID);
  const bool outerReported = std::exchange(endReportedWhileCancelling_, false);
  agentLoop_->cancel(conversationID);
  const bool reported = endReportedWhileCancelling_;
  cancellingConversation_ = outerCancelling;
  endReportedWhileCancelling_ = outerReported;

  // The agent loop normally reports the cancelled turn from inside cancel, and that report already
  // resumed the waiters and drained the queue. Reporting it again would hand a stale `cancelled` to
  // the turn of the message just drained and send a second queued message for one ended turn.
  if (owned && !reported) {
    handleAgentLoopEvent({AgentLoopEvent::Cancelled{conversationID, agentLoop_->currentTurnID(conversationID)}});
  }
  // Sending goes on while another conversation, or a message just drained, still has a task.
  if (currentTasks_.empty() && pendingTurnStarts_.empty() && isSending()) setSending(false);
}

MessageSender::Task<AgentLoopOutcome> MessageSender::resume(UUID conversationID,
                                                            provider_agent_loop::AgentTurnResumeRequest request) {
  const auto self = shared_from_this();
  setSending(true);
  notify({MessageSenderEvent::Started{conversationID}});
  // The turn being resumed. Asked again after the resume, the agent loop may already name the turn
  // of a message drained meanwhile, whose end would then never be announced.
  const auto resumedTurnID = agentLoop_->currentTurnID(conversationID);
  std::optional<AgentLoopOutcome> outcome;
  std::exception_ptr error;
  try {
    outcome = co_await agentLoop_->resume(std::move(request), conversationID);
  } catch (...) {
    error = std::current_exception();
  }
  // The failure is announced to observers and also rethrown to the caller; queued messages stay
  // where they are.
  if (error) {
    notify({MessageSenderEvent::TurnFailed{conversationID,
                                           provider_agent_loop::AgentLoopErrorText::localizedDescription(error)}});
    recomputeSending();
    std::rethrow_exception(error);
  }
  // After a renewed suspension no id is passed, so the turn is not recorded as ended and its later
  // end is still announced.
  const auto turnID = isSuspension(*outcome) ? std::nullopt : resumedTurnID;
  if (!alreadyNotifiedTerminal(turnID, conversationID)) {
    notify({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
  }
  if (!isSuspension(*outcome)) drainNextPendingMessage(conversationID);
  recomputeSending();
  co_return *outcome;
}

// Deleted conversations

void MessageSender::handleConversationDeleted(const UUID& conversationID) {
  // The id stays in this set, which keeps later starts, restores and drains away from the
  // conversation.
  deletedConversations_.insert(conversationID);
  if (const auto task = currentTasks_.find(conversationID); task != currentTasks_.end()) task->second.cancel();
  currentTasks_.erase(conversationID);
  turnGenerations_.erase(conversationID);
  pendingTurnStarts_.erase(conversationID);
  pendingQueues().erase(conversationID);
  completedOutcomes_.erase(conversationID);
  turnEnds_.erase(conversationID);
  endedTurnFilters_.erase(conversationID);
  writtenWithoutTurn_.erase(conversationID);
  // Resumed only after the generation is gone, so the tracking task that wakes up finds nothing to
  // finish and starts no further turn.
  if (auto waiters = pendingOutcomes_.extract(conversationID)) {
    for (const auto& waiter : waiters.mapped()) waiter.resume(AgentLoopOutcome::cancelled());
  }
  notify({MessageSenderEvent::PendingMessagesChanged{conversationID}});
  recomputeSending();
}

}  // namespace kivo::plugin_message_sender
