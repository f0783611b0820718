#include "PluginConversationState/ConversationStateProvider.hpp"

#include <utility>

#include "Platform/Async/MainActor.hpp"

namespace kivo::plugin_conversation_state {

using provider_conversation_state::ConversationStateEvent;
using provider_conversation_state::ConversationStateObserverHandle;

void ConversationStateProvider::keep(Kept& kept, Snapshot snapshot) {
  kept.turnID = snapshot.turnID;
  kept.agentLoopState = static_cast<std::uint8_t>(snapshot.agentLoopState);
  kept.toolState = static_cast<std::uint8_t>(snapshot.toolState);
  kept.authorizationState = static_cast<std::uint8_t>(snapshot.authorizationState);
  kept.activity = snapshot.activity ? static_cast<std::uint8_t>(*snapshot.activity) : noActivity;
  if (snapshot.jobActivity == JobActivity::empty() && !snapshot.lastError) {
    kept.rest.reset();
  } else if (kept.rest) {
    kept.rest->jobActivity = std::move(snapshot.jobActivity);
    kept.rest->lastError = std::move(snapshot.lastError);
  } else {
    kept.rest = std::make_unique<Kept::Rest>(Kept::Rest{std::move(snapshot.jobActivity), std::move(snapshot.lastError)});
  }
}

ConversationStateProvider::Snapshot ConversationStateProvider::restored(const UUID& conversationID,
                                                                        const Kept& kept) {
  Snapshot snapshot = Snapshot::idle(conversationID);
  snapshot.turnID = kept.turnID;
  snapshot.agentLoopState = static_cast<AgentLoopState>(kept.agentLoopState);
  snapshot.toolState = static_cast<ToolState>(kept.toolState);
  snapshot.authorizationState = static_cast<AuthorizationState>(kept.authorizationState);
  if (kept.activity != noActivity) snapshot.activity = static_cast<Activity>(kept.activity);
  if (kept.rest) {
    snapshot.jobActivity = kept.rest->jobActivity;
    snapshot.lastError = kept.rest->lastError;
  }
  return snapshot;
}

ConversationStateProvider::Snapshot ConversationStateProvider::snapshot(UUID conversationID) const {
  if (const auto found = states_.find(conversationID); found != states_.end()) return restored(conversationID, found->second);
  return Snapshot::idle(conversationID);
}

ConversationStateProvider::States ConversationStateProvider::states() const {
  States copy;
  copy.reserve(states_.size());
  for (const auto& [id, each] : states_) copy.emplace(id, restored(id, each));
  return copy;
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
  if (states_.erase(conversationID) == 0) return;
  platform::async::assertMainActor("ConversationStateProvider::removeState");
  observers_.notify(ConversationStateEvent::removed(conversationID));
}

void ConversationStateProvider::store(Snapshot snapshot) {
  if (snapshot.activity && !snapshot.isBusy() && *snapshot.activity != Activity::sending) snapshot.activity.reset();
  const auto id = snapshot.conversationID;
  keep(states_[id], std::move(snapshot));
  platform::async::assertMainActor("ConversationStateProvider::store");
  observers_.notify(ConversationStateEvent::updated(id));
}

}  // namespace kivo::plugin_conversation_state
