#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Async/Executor.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::platform::async {

// A deterministic executor for tests: jobs run only when the test drives it, and time moves only
// when the test advances the manual clock. Blocking work handed to the worker pool is waited for
// (not slept for) by runUntilIdle.
class ManualExecutor final : public Executor {
 public:
  static std::shared_ptr<ManualExecutor> make();
  ManualExecutor();

  void post(Job job) override;
  std::shared_ptr<TimerToken> postAfter(Duration delay, Job job) override;
  bool isCurrent() const override;
  TimePoint now() const override;
  void beginExternalWork() override;
  void endExternalWork() override;

  // Runs queued jobs (and jobs they queue) until nothing is queued and no outside work is pending.
  // Returns the number of jobs run. Timers do not fire.
  std::size_t runUntilIdle();
  // Moves the clock forward by `delta`, firing due timers in time order and running until idle
  // after each.
  void advance(Duration delta);
  // Moves the clock to the next pending timer, fires it and runs until idle; false when none.
  bool advanceToNextTimer();
  std::size_t pendingTimerCount() const;

 private:
  struct Timer;
  bool runOne(std::unique_lock<std::mutex>& lock);
  void fireDueTimers(TimePoint until);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::multimap<TimePoint, std::shared_ptr<Timer>> timers_;
  TimePoint now_{};
  std::size_t externalWork_ = 0;
  std::thread::id owner_;
};

// Installs a fresh ManualExecutor as the main actor for one test, restoring the previous one.
class ScopedMainActor {
 public:
  ScopedMainActor();
  ~ScopedMainActor();
  ScopedMainActor(const ScopedMainActor&) = delete;
  ScopedMainActor& operator=(const ScopedMainActor&) = delete;

  ManualExecutor& executor() { return *executor_; }
  std::size_t runUntilIdle() { return executor_->runUntilIdle(); }
  template <class D>
  void advance(D delta) {
    executor_->advance(std::chrono::duration_cast<Duration>(delta));
  }

 private:
  std::shared_ptr<ManualExecutor> executor_;
  ExecutorPtr previous_;
};

}  // namespace kivo::platform::async
