#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderAgentLoop/AgentLoopEvent.hpp"
#include "ProviderAgentLoop/AgentLoopFailure.hpp"
#include "ProviderAgentLoop/AgentLoopObserverHandle.hpp"
#include "ProviderAgentLoop/AgentLoopOutcome.hpp"
#include "ProviderAgentLoop/AgentLoopState.hpp"
#include "ProviderAgentLoop/AgentLoopSuspension.hpp"

namespace kivo::provider_lifecycle_hooks {
class LifecycleHooksProviding;
}

namespace kivo::provider_agent_loop {

// The service that runs agent turns, at most one at a time per conversation: it starts a turn,
// lets the model and the tools work, pauses the turn when a tool needs the user, takes the answer,
// cancels, retries a failed turn and tells observers what happens. The kernel holds one
// implementation under this type: the start-up registers the in-memory DefaultAgentLoopProvider,
// and the agent-loop plugin replaces it (unregistering it first) when it boots.
//
// Bound to the main actor: every operation runs there and observers are called there. Model and
// tool failures do not make the asynchronous operations fail: they end the turn with `failed`; the
// failure record stays readable through lastFailure. A start while a turn is active is not an
// error either but the outcome failed("turn already running").
//
// Defaults for implementations that leave operations out: addObserver registers nothing; no last
// failure; auto-reply never suppressed; cancelAndWait cancels and yields once; retryFailedTurn runs
// a new turn when the state is `failed` (the turn id is not examined), else throws
// invalidRetryRequest.
//
// Names: this header fixes the operations of the contract for every caller and implementation.
// Operation 12 is retryFailedTurn and runs a new turn; it does not wait for a turn's completion,
// whatever name another part of the system gives that operation (waiting for a turn is done through
// the outcome of runTurn and resume). resume takes the request first and the conversation second,
// as its name `resume(_:conversationID:)` reads, also where an argument table lists them the other
// way round.
class AgentLoopProviding {
 public:
  using UUID = platform::foundation::UUID;
  using Observer = std::function<void(const AgentLoopEvent&)>;
  template <class T>
  using Task = platform::async::Task<T>;

  virtual ~AgentLoopProviding() = default;

  // 0. Registers the observer for the events of every conversation under a fresh key (the same
  //    function twice is delivered twice); the handle's cancel() removes exactly this registration.
  [[nodiscard]] virtual std::shared_ptr<AgentLoopObserverHandle> addObserver(Observer observer);
  // 1. Starts a new turn, sends `started`, and returns its outcome: completed, failed, cancelled, or
  //    suspended with the suspension id.
  virtual Task<AgentLoopOutcome> runTurn(UUID conversationID) = 0;
  // 2. Answers the pending suspension the request names, sends `resumed` and continues the turn;
  //    a request matching no pending suspension throws AgentLoopError::invalidResumeRequest.
  virtual Task<AgentLoopOutcome> resume(AgentTurnResumeRequest request, UUID conversationID) = 0;
  // 3. Stops the turn: waiters receive `cancelled`, observers the `cancelled` event.
  virtual void cancel(UUID conversationID) = 0;
  // 4. cancel, then waits as long as the implementation says.
  virtual Task<void> cancelAndWait(UUID conversationID);
  // 5. `idle` for a conversation the loop has never run.
  virtual AgentLoopState state(UUID conversationID) const = 0;
  // 6.
  virtual std::optional<AgentLoopSuspension> pendingSuspension(UUID conversationID) const = 0;
  // 7. The failure of the conversation's last failed model request.
  virtual std::optional<AgentLoopFailure> lastFailure(UUID conversationID) const;
  // 8. True while a turn runs (whether a suspended turn counts is the implementation's).
  virtual bool hasActiveTurn(UUID conversationID) const = 0;
  // 9. The current turn, else the last one the implementation still holds.
  virtual std::optional<UUID> currentTurnID(UUID conversationID) const = 0;
  // 10. and 11. Whether new user messages must not start a turn by themselves.
  virtual bool isAutoReplySuppressed(UUID conversationID) const;
  virtual void setAutoReplySuppressed(bool suppressed, UUID conversationID);
  // 12. Runs a new turn when the given turn is the conversation's last one and it failed; otherwise
  //     throws AgentLoopError::invalidRetryRequest and changes nothing.
  virtual Task<AgentLoopOutcome> retryFailedTurn(UUID conversationID, UUID turnID);
  // 13. The hook registry for later turns; null switches the hooks off.
  virtual void setLifecycleHooks(std::shared_ptr<provider_lifecycle_hooks::LifecycleHooksProviding> hooks) = 0;
};

}  // namespace kivo::provider_agent_loop
