#pragma once

#include "Platform/Observation/CancelOnceHandle.hpp"
#include "Platform/Observation/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_message {

// Ends an insertion observation of the message manager. Main actor only.
using MessageInsertedObserverHandle = platform::observation::ObservationHandle;

// Ends a change observation of the message manager. Main actor only.
using MessageChangeObserverHandle = platform::observation::ObservationHandle;

// The handles of the in-memory manager: `cancel` runs the cancellation once, so a second call does
// nothing. Destroying a handle does not cancel: an observer whose handle is dropped without
// `cancel` stays registered for the life of the manager.
using InsertionObserverHandle = platform::observation::CancelOnceHandle;
using ChangeObserverHandle = platform::observation::CancelOnceHandle;

// Returned by managers that offer no observation; `cancel` does nothing.
using NoopMessageInsertedObserverHandle = platform::observation::NoopObservationHandle;
using NoopMessageChangeObserverHandle = platform::observation::NoopObservationHandle;

}  // namespace kivo::provider_message
