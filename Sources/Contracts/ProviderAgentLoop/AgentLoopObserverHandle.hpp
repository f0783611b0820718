#pragma once

#include "Platform/Observation/CancelOnceHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_agent_loop {

// Ends the agent-loop observation it was returned for.
using AgentLoopObserverHandle = platform::observation::ObservationHandle;

// cancel() runs the held closure once. Destroying the handle does not run it: the observation stays
// until cancel() is called.
using DefaultAgentLoopObserverHandle = platform::observation::CancelOnceHandle;

}  // namespace kivo::provider_agent_loop
