/*
 * Lets the latest real user message of a conversation be edited and sent again. `beginEditing`
 * checks eligibility and stores one active draft; `commitEdit` accepts only a draft with the same
 * ids, stops a running turn, deletes the old message and sends the new content. The messages are
 * checked both before and after that wait, because they can change while the commit is suspended.
 * Observers hear when an edit begins and when it is cancelled or committed.
 */
#include "PluginMessageSender/MessageEditor.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Observation/CancelOnceHandle.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginMessageSender/MessageEditError.hpp"
#include "ProviderMessage/CollapsedContentBlock.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"
#include "ProviderMessageSender/SentMessageParts.hpp"

namespace kivo::plugin_message_sender {

using platform::async::Continuation;
using platform::async::Task;
using platform::foundation::UUID;
using provider_agent_loop::AgentLoopState;
using provider_message::Message;
using provider_message_sender::MessageEditDraft;
using provider_message_sender::MessageEditEligibility;
using provider_message_sender::MessageEditingEvent;

namespace sent_message = provider_message_sender::sent_message;

namespace {

// The continuation of a settling commit, resumed by whichever of the cancellation and the timer
// comes first; the other one finds it taken.
class SettleWaiter {
 public:
  // Must run before anything can call `resume`: a resume that finds no continuation still sets
  // `resumed_`, and one installed later would never be woken.
  void install(Continuation<bool> waiting) {
    std::lock_guard lock(mutex_);
    continuation_ = std::move(waiting);
  }
  void resume(bool value) {
    std::optional<Continuation<bool>> taken;
    {
      std::lock_guard lock(mutex_);
      if (resumed_) return;
      resumed_ = true;
      taken = std::exchange(continuation_, std::nullopt);
    }
    // Called after the lock is released, so code that runs on resumption does not run under
    // `mutex_`.
    if (taken) taken->resume(value);
  }

 private:
  std::mutex mutex_;
  std::optional<Continuation<bool>> continuation_;
  bool resumed_ = false;
};

// Older first: by `createdAt`, equal times by the upper-case id text.
bool isOlder(const Message& a, const Message& b) {
  if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
  return a.id.uuidString() < b.id.uuidString();
}

// Block validation gets the length in graphemes, not bytes: "café" with a composed é counts 4,
// although it takes 5 bytes in UTF-8.
MessageEditDraft draftOf(const Message& message) {
  return MessageEditDraft{
      .targetMessageID = message.id,
      .conversationID = message.conversationID,
      .content = message.content,
      .imageAttachments = provider_message::UserAttachmentMetadata::decodeImageAttachments(message.metadata),
      .fileAttachments = provider_message::UserAttachmentMetadata::decodeFileAttachments(message.metadata),
      .collapsedBlocks = sent_message::validBlocks(
          provider_message::CollapsedContentBlockMetadata::decodeCollapsedBlocks(message.metadata),
          static_cast<std::int64_t>(platform::unicode::graphemeCount(message.content)))};
}

// Text made only of whitespace counts as empty, but a single image or file is enough to make the
// draft sendable.
bool isEmpty(const MessageEditDraft& draft) {
  return platform::unicode::trimWhitespaceAndNewlines(draft.content).empty() && draft.imageAttachments.empty() &&
         draft.fileAttachments.empty();
}

}  // namespace

// The editor must be owned by a `shared_ptr`, because `commitEdit` and `addObserver` take shared
// and weak pointers to it.
std::shared_ptr<MessageEditor> MessageEditor::make(
    std::shared_ptr<provider_conversation::ConversationManaging> conversations,
    std::shared_ptr<provider_message::MessageManaging> messages,
    std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop,
    std::shared_ptr<provider_message_sender::MessageSendingProviding> messageSending, ToolCallDeleter deleteToolCalls) {
  return std::shared_ptr<MessageEditor>(new MessageEditor(std::move(conversations), std::move(messages),
                                                          std::move(agentLoop), std::move(messageSending),
                                                          std::move(deleteToolCalls)));
}

MessageEditor::MessageEditor(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                             std::shared_ptr<provider_message::MessageManaging> messages,
                             std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop,
                             std::shared_ptr<provider_message_sender::MessageSendingProviding> messageSending,
                             ToolCallDeleter deleteToolCalls)
    : conversations_(std::move(conversations)),
      messages_(std::move(messages)),
      agentLoop_(std::move(agentLoop)),
      deleteToolCalls_(std::move(deleteToolCalls)),
      messageSending_(std::move(messageSending)) {}

// The user role alone is not enough: timeline events and background notifications can carry it
// too, and those must neither be editable nor block an edit.
bool MessageEditor::isRealUserMessage(const Message& message) {
  return message.role == provider_message::MessageRole::user &&
         !provider_message::MessageTimelineEvent::isTimelineEvent(message) &&
         !message.metadata.contains(std::string(backgroundNotificationKey));
}

// Picks the maximum by `isOlder`, so the result does not depend on the order in which the messages
// are delivered.
std::optional<Message> MessageEditor::latestRealUserMessage(const UUID& conversationID) {
  std::optional<Message> latest;
  for (auto& message : messages_->messages(conversationID)) {
    if (!isRealUserMessage(message)) continue;
    if (!latest || isOlder(*latest, message)) latest = std::move(message);
  }
  return latest;
}

// The first failing check decides the reason: with queued messages and blank content the answer is
// `queuedMessagesPending`. An active draft blocks only its own conversation, while the attachment
// read count is asked for without a conversation.
MessageEditEligibility MessageEditor::editEligibility(const Message& message, UUID conversationID) {
  if (message.conversationID != conversationID) return MessageEditEligibility::notLatestRealUserMessage;
  const auto latest = latestRealUserMessage(conversationID);
  if (!latest || latest->id != message.id) return MessageEditEligibility::notLatestRealUserMessage;
  if (agentLoop_->isAutoReplySuppressed(conversationID)) return MessageEditEligibility::autoReplySuppressed;
  if (!messageSending_->pendingMessages(conversationID).empty()) return MessageEditEligibility::queuedMessagesPending;
  if (messageSending_->attachmentReadCount() >= 1) return MessageEditEligibility::attachmentsStillLoading;
  if (activeDraft_ && activeDraft_->conversationID == conversationID) return MessageEditEligibility::alreadyEditing;
  if (isEmpty(draftOf(*latest))) return MessageEditEligibility::emptyContent;
  return MessageEditEligibility::allowed;
}

bool MessageEditor::beginEditing(const Message& message, UUID conversationID) {
  if (editEligibility(message, conversationID) != MessageEditEligibility::allowed) return false;
  // Set before the event goes out, so an observer that calls back finds the edit already active.
  activeDraft_ = draftOf(message);
  notify({MessageEditingEvent::Began{*activeDraft_}});
  return true;
}

void MessageEditor::cancelEditing(UUID conversationID) {
  // Without an active edit in this conversation nothing happens and no event is sent.
  if (!activeDraft_ || activeDraft_->conversationID != conversationID) return;
  activeDraft_.reset();
  notify({MessageEditingEvent::Ended{conversationID}});
}

std::shared_ptr<provider_message_sender::MessageEditingObserverHandle> MessageEditor::addObserver(Callback callback) {
  const UUID key = UUID::random();
  observers_.emplace(key, std::move(callback));
  // The handle holds the editor weakly, so it does not keep it alive, and cancelling after the
  // editor is gone does nothing.
  return std::make_shared<platform::observation::CancelOnceHandle>([weak = weak_from_this(), key] {
    if (const auto self = weak.lock()) self->observers_.erase(key);
  });
}

void MessageEditor::notify(const MessageEditingEvent& event) {
  // Handlers are copied first because a callback may add or remove observers, which would disturb
  // iteration over `observers_`. A handler removed during the round still gets this event.
  std::vector<Callback> handlers;
  for (const auto& [key, handler] : observers_) handlers.push_back(handler);
  for (const auto& handler : handlers) handler(event);
}

// Returns the target and everything after it, or throws if the edit no longer applies. With
// messages U1, A1, U2, A2, target U2 gives U2 and A2; target U1 throws `targetChanged`, because
// the real user message U2 follows it.
std::vector<Message> MessageEditor::messagesFromTarget(const MessageEditDraft& draft) {
  auto all = messages_->messages(draft.conversationID);
  std::stable_sort(all.begin(), all.end(), isOlder);
  const auto target =
      std::find_if(all.begin(), all.end(), [&](const Message& m) { return m.id == draft.targetMessageID; });
  if (target == all.end()) throw MessageEditError::targetChanged();
  std::vector<Message> kept(std::make_move_iterator(target), std::make_move_iterator(all.end()));
  if (isEmpty(draft)) throw MessageEditError::notEligible(MessageEditEligibility::emptyContent);
  // Starts one past the target, which is itself a user message. `kept` has at least that element,
  // so `begin() + 1` is valid.
  if (std::any_of(kept.begin() + 1, kept.end(), isRealUserMessage)) throw MessageEditError::targetChanged();
  return kept;
}

// Races the cancellation against a timer: true when the turn ended first, false on timeout. The
// waiter is shared because the slower task still calls `resume` after this coroutine has moved on.
Task<bool> MessageEditor::settleTurn(UUID conversationID) {
  const auto waiter = std::make_shared<SettleWaiter>();
  // Clamped before the signed conversion, so a huge limit does not turn into a negative duration:
  // UINT64_MAX becomes INT64_MAX nanoseconds, about 292 years.
  const auto timeout = std::chrono::nanoseconds(
      static_cast<std::int64_t>(std::min<std::uint64_t>(cancelTimeoutNanoseconds_, INT64_MAX)));
  co_return co_await platform::async::withContinuation<bool>([&](Continuation<bool> continuation) {
    waiter->install(std::move(continuation));
    platform::async::spawn([agentLoop = agentLoop_, waiter, conversationID]() -> Task<void> {
      co_await agentLoop->cancelAndWait(conversationID);
      waiter->resume(true);
    });
    platform::async::spawn([waiter, timeout]() -> Task<void> {
      try {
        co_await platform::async::sleepFor(timeout);
      } catch (...) {
        // The timer task is never cancelled; a failed sleep still ends the wait.
      }
      waiter->resume(false);
    });
  });
}

Task<MessageEditor::MessageSendCommit> MessageEditor::commitEdit(MessageEditDraft draft) {
  // Keeps the editor alive across the suspension points below.
  const auto self = shared_from_this();
  // While one commit is suspended, a second one is refused here. The flag is set before the first
  // `co_await`, so the two cannot overlap.
  if (isSubmitting_) throw MessageEditError::noActiveEdit();
  // Only the ids have to match; the content and attachments may differ, as they carry the edit.
  if (!activeDraft_ || activeDraft_->targetMessageID != draft.targetMessageID ||
      activeDraft_->conversationID != draft.conversationID) {
    throw MessageEditError::noActiveEdit();
  }
  isSubmitting_ = true;
  // The first check runs before the turn is stopped, so an edit that is already invalid does not
  // interrupt a running reply.
  try {
    (void)messagesFromTarget(draft);
    const auto state = agentLoop_->state(draft.conversationID);
    if (state == AgentLoopState::running || state == AgentLoopState::suspended) {
      if (!co_await settleTurn(draft.conversationID)) throw MessageEditError::cancelTimedOut();
    }
    std::vector<UUID> turnIDs;
    // Reads the messages again, since they may have changed during the wait. Turn ids are gathered
    // before the deletion and without duplicates: messages of turns A, A, B and one without a turn
    // give A, B.
    for (const Message& message : messagesFromTarget(draft)) {
      if (message.turnID && std::find(turnIDs.begin(), turnIDs.end(), *message.turnID) == turnIDs.end()) {
        turnIDs.push_back(*message.turnID);
      }
    }
    messages_->deleteMessages(draft.targetMessageID, draft.conversationID);
    const auto commit = messageSending_->commitMessage(draft.content, draft.imageAttachments, draft.fileAttachments,
                                                       draft.collapsedBlocks, draft.conversationID);
    // No commit at all means rejected; a commit without a user message id means the text was
    // queued.
    if (!commit) throw MessageEditError::commitRejected();
    if (!commit->userMessageID) throw MessageEditError::commitQueued();
    // Runs only after the new message was sent, and is skipped when no deleter was supplied or the
    // old messages had no turns.
    if (deleteToolCalls_ && !turnIDs.empty()) co_await deleteToolCalls_(turnIDs, draft.conversationID);
    // Cleared before the event, so observers see the edit as finished.
    activeDraft_.reset();
    notify({MessageEditingEvent::Ended{draft.conversationID}});
    isSubmitting_ = false;
    co_return *commit;
  } catch (...) {
    // Releases the guard but leaves `activeDraft_` as it is. After `cancelTimedOut`, for example,
    // the same draft can be committed again.
    isSubmitting_ = false;
    throw;
  }
}

}  // namespace kivo::plugin_message_sender
