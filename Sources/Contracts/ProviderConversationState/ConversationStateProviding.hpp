#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderConversationState/ConversationStateRecords.hpp"

namespace kivo::provider_conversation_state {

// Ends the observation it was returned for; a second cancel() does nothing. Releasing the handle
// without cancel() leaves the observer registered.
using ConversationStateObserverHandle = platform::observation::ObservationHandle;

using NoopConversationStateObserverHandle = platform::observation::NoopObservationHandle;

inline std::shared_ptr<ConversationStateObserverHandle> makeNoopConversationStateObserverHandle() {
  return std::make_shared<NoopConversationStateObserverHandle>();
}

// The in-memory live state of every conversation, one snapshot each. Main actor only; nothing is
// persisted.
class ConversationStateProviding {
 public:
  using UUID = platform::foundation::UUID;
  using Observer = std::function<void(const ConversationStateEvent&)>;
  using States = std::unordered_map<UUID, ConversationStateSnapshot>;

  virtual ~ConversationStateProviding() = default;

  // The stored snapshot, or the idle snapshot of the conversation (which is not stored).
  virtual ConversationStateSnapshot snapshot(UUID conversationID) const = 0;
  // A copy of every stored snapshot.
  virtual States states() const = 0;
  // Calls the observer after every store and removal until the handle is cancelled.
  [[nodiscard]] virtual std::shared_ptr<ConversationStateObserverHandle> addObserver(Observer observer) = 0;
};

}  // namespace kivo::provider_conversation_state
