#include "Platform/Async/SerialExecutor.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/PoolThread.hpp"
#include "Platform/Async/TimerThread.hpp"

namespace kivo::platform::async {

namespace {

thread_local const SerialExecutor* runningSerialExecutor = nullptr;

// One thread that posts delayed jobs to their executors when they are due (continuous clock).
class TimerThread {
 public:
  static TimerThread& shared() {
    static auto* instance = new TimerThread();
    return *instance;
  }

  struct Entry final : TimerToken {
    std::atomic<bool> cancelled{false};
    std::function<void()> fire;
    void cancel() override { cancelled.store(true); }
  };

  std::shared_ptr<TimerToken> schedule(TimePoint due, std::function<void()> fire) {
    auto entry = std::make_shared<Entry>();
    entry->fire = std::move(fire);
    {
      std::lock_guard lock(mutex_);
      entries_.emplace(due, entry);
    }
    changed_.notify_one();
    return entry;
  }

 private:
  TimerThread() {
    std::thread([this] {
      pthread_setname_np(pthread_self(), "kivo-timers");
      loop();
    }).detach();
  }

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (entries_.empty()) {
        changed_.wait(lock);
        continue;
      }
      auto it = entries_.begin();
      const auto now = ContinuousClock::now();
      if (it->first > now) {
        changed_.wait_for(lock, it->first - now);
        continue;
      }
      auto entry = it->second;
      entries_.erase(it);
      if (entry->cancelled.load()) continue;
      lock.unlock();
      entry->fire();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<TimePoint, std::shared_ptr<Entry>> entries_;
};

}  // namespace

std::shared_ptr<TimerToken> runOnTimerThreadAfter(Duration delay, std::function<void()> job) {
  return TimerThread::shared().schedule(deadlineAfter(ContinuousClock::now(), delay), std::move(job));
}

struct SerialExecutor::State {
  std::mutex mutex;
  std::condition_variable changed;  // a waiting caller's function has run, or a drain was posted
  struct Entry {
    Job job;
    bool waitedFor = false;  // a dispatchSync caller's function, which that caller waits for
  };
  std::deque<Entry> jobs;
  bool draining = false;          // a drain runs or is posted: the jobs need no other one
  std::uint64_t postedDrain = 0;  // the drain posted to the pool that no thread has begun (0: none)
  std::uint64_t drainsPosted = 0;
};

std::shared_ptr<SerialExecutor> SerialExecutor::make(std::string label, WorkPriority priority) {
  return std::make_shared<SerialExecutor>(std::move(label), priority);
}

SerialExecutor::SerialExecutor(std::string label, WorkPriority priority)
    : label_(std::move(label)), priority_(priority), state_(std::make_shared<State>()) {}

void SerialExecutor::post(Job job) {
  std::uint64_t drain = 0;
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back({std::move(job), false});
    if (!std::exchange(state_->draining, true)) drain = postDrainLocked();
  }
  if (drain != 0) postDrainToPool(drain);
}

std::uint64_t SerialExecutor::postDrainLocked() {
  state_->postedDrain = ++state_->drainsPosted;
  // A caller waiting in dispatchSync may take the drain over before a pool thread begins it.
  state_->changed.notify_all();
  return state_->postedDrain;
}

void SerialExecutor::postDrainToPool(std::uint64_t drain) {
  auto self = std::static_pointer_cast<SerialExecutor>(shared_from_this());
  WorkerPool::shared().post(
      [self, drain] {
        {
          std::lock_guard lock(self->state_->mutex);
          if (self->state_->postedDrain != drain) return;  // a waiting caller drains instead
          self->state_->postedDrain = 0;
        }
        self->drain(nullptr);
      },
      priority_);
}

void SerialExecutor::drain(const bool* until) {
  // A waiting caller that is no pool thread (the main actor's, say) runs only the functions callers
  // wait for: a posted job there would run inside whatever that thread is in the middle of, and
  // see it as its own (the main actor's state, for one); a pool thread is where posted jobs run
  // anyway.
  const bool waitedForOnly = until != nullptr && !isWorkerPoolThread();
  // On a waiting caller's thread the jobs do not see the caller's task as theirs.
  const TaskContext::Scope noTask(nullptr);
  const SerialExecutor* outer = std::exchange(runningSerialExecutor, this);
  std::uint64_t handOver = 0;
  for (;;) {
    Job job;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->jobs.empty()) {
        state_->draining = false;
        break;
      }
      if ((until != nullptr && *until) || (waitedForOnly && !state_->jobs.front().waitedFor)) {
        // The caller's own function has run, or a posted job is next that this thread does not
        // run: the jobs go to the pool (or to another waiting caller).
        handOver = postDrainLocked();
        break;
      }
      job = std::move(state_->jobs.front().job);
      state_->jobs.pop_front();
    }
    job();
  }
  runningSerialExecutor = outer;
  if (handOver != 0) postDrainToPool(handOver);
}

std::shared_ptr<TimerToken> SerialExecutor::postAfter(Duration delay, Job job) {
  std::weak_ptr<Executor> weak = weak_from_this();
  return TimerThread::shared().schedule(deadlineAfter(ContinuousClock::now(), delay),
                                        [weak, job = std::move(job)]() mutable {
                                          if (auto self = weak.lock()) self->post(std::move(job));
                                        });
}

bool SerialExecutor::isCurrent() const { return runningSerialExecutor == this; }

void SerialExecutor::dispatchSync(const std::function<void()>& function) {
  if (isCurrent()) {
    function();
    return;
  }
  // A pool thread never waits for a drain that has yet to get a pool thread, as every pool thread
  // may be waiting too: it waits only while a running drain works through the jobs before its own,
  // and otherwise drains them itself, up to its own function, on its own thread. Another thread
  // takes a drain over only where the next job is a waiting caller's function.
  const bool anyJob = isWorkerPoolThread();
  bool finished = false;
  std::exception_ptr error;
  std::unique_lock lock(state_->mutex);
  state_->jobs.push_back({[&] {
                            try {
                              function();
                            } catch (...) {
                              error = std::current_exception();
                            }
                            std::lock_guard done(state_->mutex);
                            finished = true;
                            state_->changed.notify_all();
                          },
                          true});
  const auto mayGoOn = [&] {
    return finished || (state_->postedDrain != 0 && !state_->jobs.empty() &&
                        (anyJob || state_->jobs.front().waitedFor));
  };
  // An idle executor: the function runs here at once.
  if (std::exchange(state_->draining, true)) state_->changed.wait(lock, mayGoOn);
  while (!finished) {
    state_->postedDrain = 0;  // taken over: the posted drain finds it gone and ends at once
    lock.unlock();
    drain(&finished);
    lock.lock();
    if (!finished) state_->changed.wait(lock, mayGoOn);
  }
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

}  // namespace kivo::platform::async
