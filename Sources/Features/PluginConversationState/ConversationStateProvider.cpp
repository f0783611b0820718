/*
 * Keeps one snapshot for each conversation and tells observers when one is updated or removed. An
 * update copies the current snapshot, merges the fields that are set and passes the result to
 * store, which drops a stale activity, notes whether the conversation is at rest, saves, notifies,
 * and then removes resting conversations beyond the limit.
 */
#include "PluginConversationState/ConversationStateProvider.hpp"

#include <utility>

#include "Platform/Async/MainActor.hpp"

namespace kivo::plugin_conversation_state {

using provider_conversation_state::ConversationStateEvent;
using provider_conversation_state::ConversationStateObserverHandle;

// An unknown conversation reads as idle, and reading it adds nothing to the map.
ConversationStateProvider::Snapshot ConversationStateProvider::snapshot(UUID conversationID) const {
  if (const auto found = states_.find(conversationID); found != states_.end()) return found->second;
  return Snapshot::idle(conversationID);
}

std::shared_ptr<ConversationStateObserverHandle> ConversationStateProvider::addObserver(Observer observer) {
  return observers_.add(std::move(observer));
}

void ConversationStateProvider::update(UUID conversationID, const Update& change) {
  auto next = snapshot(conversationID);
  next.conversationID = conversationID;
  if (change.turnID) next.turnID = change.turnID;
  if (change.agentLoopState) next.agentLoopState = *change.agentLoopState;
  if (change.toolState) next.toolState = *change.toolState;
  if (change.authorizationState) next.authorizationState = *change.authorizationState;
  if (change.jobActivity) next.jobActivity = *change.jobActivity;
  // Clearing wins when an update carries both the flag and a value; the same holds for the last
  // error.
  if (change.clearActivity) {
    next.activity.reset();
  } else if (change.activity) {
    next.activity = change.activity;
  }
  if (change.clearLastError) {
    next.lastError.reset();
  } else if (change.lastError) {
    next.lastError = change.lastError;
  }
  store(std::move(next));
}

void ConversationStateProvider::removeState(UUID conversationID) {
  resting_.erase(conversationID);
  // An id without stored state sends no event, so removing a conversation twice is announced once.
  if (states_.erase(conversationID) == 0) return;
  platform::async::assertMainActor("ConversationStateProvider::removeState");
  observers_.notify(ConversationStateEvent::removed(conversationID));
}

void ConversationStateProvider::store(Snapshot snapshot) {
  // Only sending may stand while the snapshot isn't busy. A leftover thinking is erased here,
  // before the atRest check, which would otherwise count the conversation as active.
  if (snapshot.activity && !snapshot.isBusy() && *snapshot.activity != Activity::sending) snapshot.activity.reset();
  const auto id = snapshot.conversationID;
  if (atRest(snapshot)) {
    resting_.touch(id);
  } else {
    resting_.erase(id);
  }
  states_.insert_or_assign(id, std::move(snapshot));
  platform::async::assertMainActor("ConversationStateProvider::store");
  // Notified after saving, so an observer that reads the snapshot in its callback gets the new
  // one.
  observers_.notify(ConversationStateEvent::updated(id));
  // Going through removeState lets observers hear of each dropped conversation. One that is busy,
  // has running jobs or has an authorization state other than none isn't in resting_, so it
  // doesn't count toward the limit.
  for (const auto& old : resting_.overflow(keptRestingSnapshots)) removeState(old);
}

bool ConversationStateProvider::atRest(const Snapshot& snapshot) noexcept {
  return !snapshot.isBusy() && !snapshot.activity && snapshot.jobActivity.runningJobCount == 0 &&
         snapshot.authorizationState == AuthorizationState::none;
}

}  // namespace kivo::plugin_conversation_state
