#include "Platform/Async/SerialExecutor.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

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

struct SerialExecutor::State {
  std::mutex mutex;
  std::deque<Job> jobs;
  bool draining = false;
};

std::shared_ptr<SerialExecutor> SerialExecutor::make(std::string label, WorkPriority priority) {
  return std::make_shared<SerialExecutor>(std::move(label), priority);
}

SerialExecutor::SerialExecutor(std::string label, WorkPriority priority)
    : label_(std::move(label)), priority_(priority), state_(std::make_shared<State>()) {}

void SerialExecutor::post(Job job) {
  bool start = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    start = !std::exchange(state_->draining, true);
  }
  if (start) {
    auto self = std::static_pointer_cast<SerialExecutor>(shared_from_this());
    WorkerPool::shared().post([self] { self->drain(); }, priority_);
  }
}

void SerialExecutor::drain() {
  runningSerialExecutor = this;
  for (;;) {
    Job job;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->jobs.empty()) {
        state_->draining = false;
        break;
      }
      job = std::move(state_->jobs.front());
      state_->jobs.pop_front();
    }
    job();
  }
  runningSerialExecutor = nullptr;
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
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::exception_ptr error;
  post([&] {
    try {
      function();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex);
    finished = true;
    done.notify_one();
  });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return finished; });
  if (error) std::rethrow_exception(error);
}

}  // namespace kivo::platform::async
