#pragma once

#include "Platform/Observation/NoopObservationHandle.hpp"

namespace kivo::ui_core {

// The handle a contract's default observe() hands back when the service keeps no observers.
using NoopObservationHandle = platform::observation::NoopObservationHandle;

}  // namespace kivo::ui_core
