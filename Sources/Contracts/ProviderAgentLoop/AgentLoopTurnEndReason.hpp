#pragma once

#include "ProviderAgentLoop/AgentLoopOutcome.hpp"
#include "ProviderLifecycleHooks/TurnEndReason.hpp"

namespace kivo::provider_agent_loop {

// The end reason the turn-finished hooks get for an outcome: the case of the same name.
inline provider_lifecycle_hooks::TurnEndReason turnEndReason(const AgentLoopOutcome& outcome) noexcept {
  using provider_lifecycle_hooks::TurnEndReason;
  switch (outcome.kind()) {
    case AgentLoopOutcome::Kind::failed:
      return TurnEndReason::failed;
    case AgentLoopOutcome::Kind::suspended:
      return TurnEndReason::suspended;
    case AgentLoopOutcome::Kind::completed:
      return TurnEndReason::completed;
    case AgentLoopOutcome::Kind::cancelled:
      return TurnEndReason::cancelled;
  }
  return TurnEndReason::failed;
}

}  // namespace kivo::provider_agent_loop
