/*
 * Supplies the fallback bodies an implementation inherits when it overrides only the pure virtual
 * operations. They keep no state of their own: cancelAndWait and retryFailedTurn are built from
 * the implementation's cancel, state and runTurn through virtual dispatch, and the others give
 * fixed answers.
 */
#include "ProviderAgentLoop/AgentLoopProviding.hpp"

#include "Platform/Async/Spawn.hpp"
#include "Platform/Observation/NoopObservationHandle.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"

namespace kivo::provider_agent_loop {

using platform::async::Task;

namespace {

using NoopAgentLoopObserverHandle = platform::observation::NoopObservationHandle;

}  // namespace

std::shared_ptr<AgentLoopObserverHandle> AgentLoopProviding::addObserver(Observer) {
  // A real handle, not null, so a caller may cancel it like one that holds a registration.
  return std::make_shared<NoopAgentLoopObserverHandle>();
}

Task<void> AgentLoopProviding::cancelAndWait(UUID conversationID) {
  cancel(conversationID);
  co_await platform::async::yieldNow();
}

std::optional<AgentLoopFailure> AgentLoopProviding::lastFailure(UUID) const { return std::nullopt; }

bool AgentLoopProviding::isAutoReplySuppressed(UUID) const { return false; }

void AgentLoopProviding::setAutoReplySuppressed(bool, UUID) {}

Task<AgentLoopOutcome> AgentLoopProviding::retryFailedTurn(UUID conversationID, UUID) {
  if (state(conversationID) != AgentLoopState::failed) throw AgentLoopError::invalidRetryRequest();
  co_return co_await runTurn(conversationID);
}

}  // namespace kivo::provider_agent_loop
