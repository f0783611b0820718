/*
 * Turns agent loop events into partial updates of a conversation's snapshot. An event arrives
 * through the subscription, process builds an Update for its kind, and the provider merges it,
 * leaving fields the update doesn't set as they were. Late events are filtered out first: tool
 * calls, responses and turn endings are checked against the snapshot's turn id, suspensions
 * against the live loop. The provider is held strongly and the loop weakly, so following a loop
 * doesn't keep it alive.
 */
#include "PluginConversationState/AgentLoopStateObserver.hpp"

#include <utility>

#include "PluginConversationState/ConversationStateLog.hpp"

namespace kivo::plugin_conversation_state {

using platform::foundation::UUID;
using platform::log::pub;
using provider_agent_loop::AgentLoopEvent;
using provider_agent_loop::AgentLoopProviding;
using provider_agent_loop::AgentLoopState;
using Activity = ConversationStateProvider::Activity;
using AuthorizationState = ConversationStateProvider::AuthorizationState;
using JobActivity = ConversationStateProvider::JobActivity;
using ToolState = ConversationStateProvider::ToolState;
using Update = ConversationStateProvider::Update;

std::shared_ptr<AgentLoopStateObserver> AgentLoopStateObserver::make(
    const std::shared_ptr<AgentLoopProviding>& agentLoop, std::shared_ptr<ConversationStateProvider> provider) {
  auto observer = std::make_shared<AgentLoopStateObserver>(agentLoop, std::move(provider));
  // The callback needs a weak pointer, which can be taken only once a shared owner exists, so the
  // subscription is made here and not in the constructor.
  std::weak_ptr<AgentLoopStateObserver> weak = observer;
  observer->handle_ = agentLoop->addObserver([weak](const AgentLoopEvent& event) {
    if (auto self = weak.lock()) self->process(event);
  });
  return observer;
}

AgentLoopStateObserver::AgentLoopStateObserver(std::shared_ptr<AgentLoopProviding> agentLoop,
                                               std::shared_ptr<ConversationStateProvider> provider)
    : provider_(std::move(provider)), agentLoop_(std::move(agentLoop)) {}

// Taking the handle out first means a second call finds null and does nothing.
void AgentLoopStateObserver::cancel() {
  if (auto handle = std::exchange(handle_, nullptr)) handle->cancel();
}

// A snapshot without a turn id follows no turn, so the event may claim it: an event of turn B
// passes when no turn is set and is dropped when the snapshot follows turn A.
bool AgentLoopStateObserver::followsOtherTurn(const UUID& conversationID, const UUID& turnID) const {
  const auto current = provider_->snapshot(conversationID).turnID;
  return current && *current != turnID;
}

// Compares the event with the loop's state, turn and pending suspension as they are now. If the
// loop has already resumed, or waits on a newer suspension, the late event would otherwise show
// the conversation as waiting for the user. A loop that is gone confirms nothing.
bool AgentLoopStateObserver::confirms(const AgentLoopEvent::Suspended& event) const {
  const auto agentLoop = agentLoop_.lock();
  if (!agentLoop) return false;
  if (agentLoop->state(event.conversationID) != AgentLoopState::suspended) return false;
  if (agentLoop->currentTurnID(event.conversationID) != event.turnID) return false;
  const auto pending = agentLoop->pendingSuspension(event.conversationID);
  return pending && pending->suspensionID == event.suspension.suspensionID;
}

void AgentLoopStateObserver::process(const AgentLoopEvent& event) {
  const auto& id = event.conversationID();
  // An event of a kind with no branch below leaves this empty; the update then sets no field but
  // still notifies the provider's observers.
  Update change;
  // A start or a resume begins the turn afresh, whatever turn the snapshot followed.
  const auto begins = [](const UUID& turnID) {
    // Tool state, authorization and job counts are reset along with the error, so nothing left
    // from the former turn shows in this one.
    return Update{.turnID = turnID,
                  .agentLoopState = AgentLoopState::running,
                  .toolState = ToolState::idle,
                  .authorizationState = AuthorizationState::none,
                  .activity = Activity::thinking,
                  .jobActivity = JobActivity::empty(),
                  .clearLastError = true};
  };
  if (const auto* started = event.as<AgentLoopEvent::Started>()) {
    change = begins(started->turnID);
  } else if (const auto* resumed = event.as<AgentLoopEvent::Resumed>()) {
    change = begins(resumed->turnID);
  } else if (const auto* calls = event.as<AgentLoopEvent::ToolCallsReceived>()) {
    if (followsOtherTurn(id, calls->turnID)) return;
    change = Update{.turnID = calls->turnID,
                    .agentLoopState = AgentLoopState::running,
                    .toolState = ToolState::executing,
                    .authorizationState = AuthorizationState::none,
                    .activity = Activity::executingTool};
  } else if (const auto* response = event.as<AgentLoopEvent::LLMResponseReceived>()) {
    if (followsOtherTurn(id, response->turnID)) return;
    // The tool state isn't set here, so it keeps the value it had before the response.
    change = Update{.turnID = response->turnID,
                    .agentLoopState = AgentLoopState::running,
                    .authorizationState = AuthorizationState::none,
                    .activity = Activity::thinking};
  } else if (const auto* suspended = event.as<AgentLoopEvent::Suspended>()) {
    // The snapshot's own turn isn't compared here, so a confirmed suspension of another turn moves
    // the snapshot to that turn.
    if (!confirms(*suspended)) return;
    change = Update{.turnID = suspended->turnID,
                    .agentLoopState = AgentLoopState::suspended,
                    .toolState = ToolState::suspended,
                    .activity = Activity::waitingForUser};
    // Without such a payload the authorization state keeps its earlier value; it isn't set back to
    // none.
    if (suspended->suspension.hasToolInteractionPayload()) change.authorizationState = AuthorizationState::required;
  } else if (const auto* completed = event.as<AgentLoopEvent::Completed>()) {
    if (followsOtherTurn(id, completed->turnID)) return;
    // The last error is left alone, so one recorded earlier stays readable after completion; a
    // start or resume clears it.
    change = Update{.turnID = completed->turnID,
                    .agentLoopState = AgentLoopState::completed,
                    .toolState = ToolState::completed,
                    .authorizationState = AuthorizationState::none,
                    .clearActivity = true};
  } else if (const auto* failed = event.as<AgentLoopEvent::Failed>()) {
    if (followsOtherTurn(id, failed->turnID)) return;
    // A failure of a passing kind is retried (the retry logs an error only when it gives up), so it
    // is no error of the turn by itself.
    const auto agentLoop = agentLoop_.lock();
    // The kind of failure is asked of the live loop; if the loop is gone or reports none, the line
    // is logged as an error. This choice affects only the log level: the snapshot becomes failed
    // and takes the reason either way.
    const auto failure = agentLoop ? agentLoop->lastFailure(id) : std::nullopt;
    state_log::agentLoop().log(
        failure && failure->isRetryable() ? platform::log::Level::info : platform::log::Level::error, pub(t()),
        "AgentLoop failed conversation=", pub(id.uuidString()), ": ", pub(failed->reason));
    change = Update{.turnID = failed->turnID,
                    .agentLoopState = AgentLoopState::failed,
                    .toolState = ToolState::completed,
                    .authorizationState = AuthorizationState::none,
                    .clearActivity = true,
                    .lastError = failed->reason};
  } else if (const auto* cancelled = event.as<AgentLoopEvent::Cancelled>()) {
    // A cancellation may come without a turn id. It then applies to whatever turn the snapshot
    // follows, and the empty id in the update leaves the stored one in place.
    if (cancelled->turnID && followsOtherTurn(id, *cancelled->turnID)) return;
    change = Update{.turnID = cancelled->turnID,
                    .agentLoopState = AgentLoopState::cancelled,
                    .toolState = ToolState::completed,
                    .authorizationState = AuthorizationState::none,
                    .clearActivity = true};
  }
  provider_->update(id, change);
}

}  // namespace kivo::plugin_conversation_state
