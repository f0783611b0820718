#pragma once

#include <functional>
#include <utility>

namespace kivo::provider_llm_manager {

// Ends an LLM-manager observation. Releasing a handle without cancel() leaves the observer
// registered for the life of the manager.
class LLMManagerObserverHandle {
 public:
  virtual ~LLMManagerObserverHandle() = default;
  virtual void cancel() = 0;
};

// The handle both managers return: cancel() runs the held callback once and drops it.
class DefaultLLMManagerObserverHandle final : public LLMManagerObserverHandle {
 public:
  explicit DefaultLLMManagerObserverHandle(std::function<void()> cancellation)
      : cancellation_(std::move(cancellation)) {}

  void cancel() override {
    auto cancellation = std::exchange(cancellation_, nullptr);
    if (cancellation) cancellation();
  }

 private:
  std::function<void()> cancellation_;
};

}  // namespace kivo::provider_llm_manager
