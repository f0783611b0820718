#pragma once

#include <functional>
#include <memory>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderAgentLoop/AgentLoopRetryLifecycleEvent.hpp"

namespace kivo::provider_agent_loop {

// Ends a retry-lifecycle observation.
using AgentLoopRetryLifecycleObserverHandle = platform::observation::ObservationHandle;

// The retry plugin's view of its retries. The kernel holds it only while that plugin runs;
// callers treat it as optional. Main actor only.
class AgentLoopRetryLifecycleProviding {
 public:
  using Observer = std::function<void(const AgentLoopRetryLifecycleEvent&)>;

  virtual ~AgentLoopRetryLifecycleProviding() = default;

  // True while a retry is in progress for the conversation (false without a coordinator).
  virtual bool isRetrying(platform::foundation::UUID conversationID) const = 0;
  // Drops the conversation's pending retry and cancels its waiting task.
  virtual void cancelRetry(platform::foundation::UUID conversationID) = 0;
  // Registers under a fresh key; the handle's cancel() removes it.
  [[nodiscard]] virtual std::shared_ptr<AgentLoopRetryLifecycleObserverHandle> addObserver(Observer observer) = 0;
};

}  // namespace kivo::provider_agent_loop
