#pragma once

#include "Platform/Observation/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_message_sender {

// Ends an observation of a sender's events. Only `cancel()` ends it: releasing the handle leaves
// the observer registered. After `cancel()` returns the callback is not called again; a second
// call does nothing. Main actor only.
using MessageSenderObserverHandle = platform::observation::ObservationHandle;

// Ends an observation of a sender's sending state. Senders hold these handles weakly, so a
// released handle is no longer called either.
using SendingStateObserverHandle = platform::observation::ObservationHandle;

// Ends an observation of an editor's events; like MessageSenderObserverHandle, only `cancel()`
// ends it.
using MessageEditingObserverHandle = platform::observation::ObservationHandle;

using NoopMessageSenderObserverHandle = platform::observation::NoopObservationHandle;
using NoopMessageEditingObserverHandle = platform::observation::NoopObservationHandle;

}  // namespace kivo::provider_message_sender
