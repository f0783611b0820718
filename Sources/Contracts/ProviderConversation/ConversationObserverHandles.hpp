#pragma once

#include "Platform/Observation/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_conversation {

// Handles of the two observations of a conversation manager. The manager holds a registration
// through a weak reference to its handle: the caller keeps the handle alive for as long as it
// wants events, and releasing it ends the registration as cancel() does. cancel() ends it once;
// later calls do nothing. Main actor only.
using ConversationObserverHandle = platform::observation::ObservationHandle;
using SelectedConversationObserverHandle = platform::observation::ObservationHandle;

// Returned where nothing is registered; cancel() does nothing.
using NoopConversationObserverHandle = platform::observation::NoopObservationHandle;
using NoopSelectedConversationObserverHandle = platform::observation::NoopObservationHandle;

}  // namespace kivo::provider_conversation
