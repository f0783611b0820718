#include "Platform/Async/ManualExecutor.hpp"

#include <atomic>

namespace kivo::platform::async {

struct ManualExecutor::Timer final : TimerToken {
  std::atomic<bool> cancelled{false};
  Job job;
  void cancel() override { cancelled.store(true); }
};

std::shared_ptr<ManualExecutor> ManualExecutor::make() { return std::make_shared<ManualExecutor>(); }

ManualExecutor::ManualExecutor() : owner_(std::this_thread::get_id()) {}

void ManualExecutor::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  changed_.notify_all();
}

std::shared_ptr<TimerToken> ManualExecutor::postAfter(Duration delay, Job job) {
  auto timer = std::make_shared<Timer>();
  timer->job = std::move(job);
  std::lock_guard lock(mutex_);
  timers_.emplace(deadlineAfter(now_, delay < Duration::zero() ? Duration::zero() : delay), timer);
  return timer;
}

bool ManualExecutor::isCurrent() const { return std::this_thread::get_id() == owner_; }

TimePoint ManualExecutor::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualExecutor::beginExternalWork() {
  std::lock_guard lock(mutex_);
  ++externalWork_;
}

void ManualExecutor::endExternalWork() {
  {
    std::lock_guard lock(mutex_);
    --externalWork_;
  }
  changed_.notify_all();
}

bool ManualExecutor::runOne(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (!queue_.empty()) {
      Job job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      lock.lock();
      return true;
    }
    if (externalWork_ == 0) return false;
    changed_.wait(lock);
  }
}

std::size_t ManualExecutor::runUntilIdle() {
  std::size_t count = 0;
  std::unique_lock lock(mutex_);
  while (runOne(lock)) ++count;
  return count;
}

void ManualExecutor::fireDueTimers(TimePoint until) {
  runUntilIdle();
  for (;;) {
    std::shared_ptr<Timer> timer;
    {
      std::lock_guard lock(mutex_);
      auto it = timers_.begin();
      while (it != timers_.end() && it->second->cancelled.load()) it = timers_.erase(it);
      if (it == timers_.end() || it->first > until) break;
      now_ = it->first;
      timer = it->second;
      timers_.erase(it);
    }
    timer->job();
    runUntilIdle();
  }
}

void ManualExecutor::advance(Duration delta) {
  TimePoint target;
  {
    std::lock_guard lock(mutex_);
    target = deadlineAfter(now_, delta);
  }
  fireDueTimers(target);
  std::lock_guard lock(mutex_);
  if (now_ < target) now_ = target;
}

bool ManualExecutor::advanceToNextTimer() {
  runUntilIdle();
  TimePoint next;
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.begin();
    while (it != timers_.end() && it->second->cancelled.load()) it = timers_.erase(it);
    if (it == timers_.end()) return false;
    next = it->first;
  }
  fireDueTimers(next);
  return true;
}

std::size_t ManualExecutor::pendingTimerCount() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [due, timer] : timers_) count += timer->cancelled.load() ? 0 : 1;
  return count;
}

ScopedMainActor::ScopedMainActor() : executor_(ManualExecutor::make()), previous_(MainActor::install(executor_)) {}

ScopedMainActor::~ScopedMainActor() {
  executor_->runUntilIdle();
  MainActor::install(std::move(previous_));
}

}  // namespace kivo::platform::async
