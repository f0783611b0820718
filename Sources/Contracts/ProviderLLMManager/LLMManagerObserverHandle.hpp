#pragma once

#include "Platform/Observation/CancelOnceHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_llm_manager {

// Ends an LLM-manager observation. Releasing a handle without cancel() leaves the observer
// registered for the life of the manager.
using LLMManagerObserverHandle = platform::observation::ObservationHandle;

// The handle both managers return: cancel() runs the held callback once.
using DefaultLLMManagerObserverHandle = platform::observation::CancelOnceHandle;

}  // namespace kivo::provider_llm_manager
