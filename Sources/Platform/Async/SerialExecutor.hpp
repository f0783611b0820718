#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "Platform/Async/WorkerPool.hpp"

namespace kivo::platform::async {

// A serial executor on the worker pool: the stand-in for an actor or a serial dispatch queue.
// Jobs run one at a time in posting order, on whichever pool thread is free.
class SerialExecutor final : public Executor {
 public:
  static std::shared_ptr<SerialExecutor> make(std::string label, WorkPriority priority = WorkPriority::default_);

  void post(Job job) override;
  std::shared_ptr<TimerToken> postAfter(Duration delay, Job job) override;
  bool isCurrent() const override;

  const std::string& label() const noexcept { return label_; }

  // Runs `function` on this executor and blocks the caller until it has run; inline when already
  // on this executor. The function, and the jobs queued before it that no running drain has taken
  // yet, may run on the calling thread (as the executor, one at a time and in order), so a pool
  // thread that waits here never waits for a pool thread. Do not call it from a job of this
  // executor's own chain of waits.
  void dispatchSync(const std::function<void()>& function);

  // Awaitable: runs `function` on this executor and resumes the current task on its own executor
  // with the result. This is how a task calls into an actor.
  template <class F>
  auto perform(F function) {
    return performOn(shared_from_this(), std::move(function));
  }

  SerialExecutor(std::string label, WorkPriority priority);

 private:
  // Runs the queued jobs in order until none is left or, with `until`, until *until is true (read
  // under the state's lock); what is left then goes to a new drain.
  void drain(const bool* until);
  std::uint64_t postDrainLocked();
  void postDrainToPool(std::uint64_t drain);

  struct State;
  std::string label_;
  WorkPriority priority_;
  std::shared_ptr<State> state_;
};

using SerialExecutorPtr = std::shared_ptr<SerialExecutor>;

}  // namespace kivo::platform::async
