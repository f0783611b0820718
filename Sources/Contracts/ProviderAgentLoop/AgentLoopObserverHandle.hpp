#pragma once

#include <functional>
#include <utility>

namespace kivo::provider_agent_loop {

// Ends the agent-loop observation it was returned for.
class AgentLoopObserverHandle {
 public:
  virtual ~AgentLoopObserverHandle() = default;
  virtual void cancel() = 0;
};

// cancel() runs the held closure once and clears it. Destroying the handle does not run it: the
// observation stays until cancel() is called.
class DefaultAgentLoopObserverHandle final : public AgentLoopObserverHandle {
 public:
  explicit DefaultAgentLoopObserverHandle(std::function<void()> cancellation) : cancellation(std::move(cancellation)) {}

  void cancel() override {
    if (auto action = std::exchange(cancellation, nullptr)) action();
  }

  std::function<void()> cancellation;
};

}  // namespace kivo::provider_agent_loop
