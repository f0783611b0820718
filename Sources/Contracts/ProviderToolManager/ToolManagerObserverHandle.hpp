#pragma once

#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_tool_manager {

// Ends the tool-manager observation it was returned for; a second cancel() does nothing. Dropping
// the handle without cancel() leaves the observation in place.
using ToolManagerObserverHandle = platform::observation::ObservationHandle;

// The same for a job observation.
using ToolJobObserverHandle = platform::observation::ObservationHandle;

}  // namespace kivo::provider_tool_manager
