#pragma once

#include <functional>
#include <memory>

#include "Platform/Async/Clock.hpp"

namespace kivo::platform::async {

// A pending timer; cancel() prevents its job from running if it has not been posted yet.
class TimerToken {
 public:
  virtual ~TimerToken() = default;
  virtual void cancel() = 0;
};

// Where work runs. Every executor the async layer resumes coroutines on is serial: it never runs
// two jobs at once, and it runs jobs in the order they were posted (FIFO). `post` may be called
// from any thread and never runs the job inline.
class Executor : public std::enable_shared_from_this<Executor> {
 public:
  using Job = std::function<void()>;

  virtual ~Executor() = default;
  virtual void post(Job job) = 0;
  // Posts `job` once `delay` has passed on this executor's clock.
  virtual std::shared_ptr<TimerToken> postAfter(Duration delay, Job job) = 0;
  // True on the thread (or strand) this executor is running a job on, or owns.
  virtual bool isCurrent() const = 0;
  virtual TimePoint now() const { return ContinuousClock::now(); }

  // Work started elsewhere that will post back here (blocking work on the worker pool, hops to a
  // serial executor). The manual test executor waits for it instead of reporting idle.
  virtual void beginExternalWork() {}
  virtual void endExternalWork() {}
};

using ExecutorPtr = std::shared_ptr<Executor>;

}  // namespace kivo::platform::async
