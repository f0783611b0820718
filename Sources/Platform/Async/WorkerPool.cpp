#include "Platform/Async/WorkerPool.hpp"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform/Async/PoolThread.hpp"
#include "Platform/Log/CurrentThread.hpp"

namespace kivo::platform::async {

namespace {

thread_local bool onWorkerPoolThread = false;

log::QualityOfService qualityOf(WorkPriority priority) {
  switch (priority) {
    case WorkPriority::userInitiated:
      return log::QualityOfService::userInitiated;
    case WorkPriority::utility:
      return log::QualityOfService::utility;
    case WorkPriority::background:
      return log::QualityOfService::background;
    case WorkPriority::default_:
      break;
  }
  return log::QualityOfService::default_;
}

}  // namespace

struct WorkerPool::Impl {
  // A worker blocked for a job. The one that blocked last is woken first: under a steady load the
  // same few threads take the work, and the others reach their idle lifetime and end.
  struct Idle {
    std::condition_variable wake;
    bool woken = false;
  };

  std::mutex mutex;
  std::deque<std::pair<std::function<void()>, WorkPriority>> jobs;
  bool stopping = false;
  std::size_t maximum = 1;
  std::chrono::milliseconds idleLifetime = WorkerPool::defaultIdleLifetime;
  std::vector<Idle*> idle;  // the blocked workers, the newest last
  std::vector<std::thread> threads;
  std::set<std::size_t> numbers;  // of the running threads, as their names give them

  // With the lock held: the thread leaves the pool (it is detached; it touches nothing of the pool
  // once the lock is released).
  void retire(std::size_t number) {
    const auto self = std::find_if(threads.begin(), threads.end(), [](const std::thread& thread) {
      return thread.get_id() == std::this_thread::get_id();
    });
    if (self != threads.end()) {
      self->detach();
      threads.erase(self);
    }
    numbers.erase(number);
  }

  void work(std::size_t number) {
    Idle self;
    for (;;) {
      std::pair<std::function<void()>, WorkPriority> job;
      {
        std::unique_lock lock(mutex);
        while (jobs.empty() && !stopping) {
          self.woken = false;
          idle.push_back(&self);
          const bool woken = self.wake.wait_for(lock, idleLifetime, [&] { return self.woken || stopping; });
          // A worker that post() woke was taken off the list there.
          if (!self.woken) std::erase(idle, &self);
          if (!woken && jobs.empty()) {
            retire(number);
            return;
          }
        }
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      log::setCurrentThreadQualityOfService(qualityOf(job.second));
      job.first();
      log::setCurrentThreadQualityOfService(log::QualityOfService::default_);
    }
  }

  // With the lock held, after a job was queued: the newest blocked worker is woken, else one more
  // thread is started while there are fewer than the maximum.
  void handOut() {
    if (!idle.empty()) {
      Idle* worker = idle.back();
      idle.pop_back();
      worker->woken = true;
      worker->wake.notify_one();
      return;
    }
    if (threads.size() >= maximum) return;
    // The lowest number no running thread has.
    std::size_t number = 1;
    while (numbers.contains(number)) ++number;
    try {
      threads.emplace_back([this, number, name = "kivo-worker-" + std::to_string(number)] {
        pthread_setname_np(pthread_self(), name.c_str());
        onWorkerPoolThread = true;
        work(number);
      });
      numbers.insert(number);
    } catch (const std::system_error&) {
      // No thread to be had now: the job waits for a worker there is, unless there is none.
      if (threads.empty()) throw;
    }
  }
};

std::size_t WorkerPool::sharedPoolSize(const char* setting, unsigned hardwareThreads) {
  if (setting != nullptr && *setting != '\0') {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(setting, &end, 10);
    if (errno == 0 && *end == '\0' && std::isdigit(static_cast<unsigned char>(*setting)) && value >= 1 &&
        value <= maximumSharedPoolSize) {
      return static_cast<std::size_t>(value);
    }
  }
  return std::clamp<std::size_t>(hardwareThreads, 4, 16);
}

bool isWorkerPoolThread() noexcept { return onWorkerPoolThread; }

WorkerPool& WorkerPool::shared() {
  // Never destroyed: detached work may still be running while the process exits.
  static auto* pool =
      new WorkerPool(sharedPoolSize(std::getenv("KIVO_WORKER_POOL_THREADS"), std::thread::hardware_concurrency()));
  return *pool;
}

WorkerPool::WorkerPool(std::size_t threads, std::chrono::milliseconds idleLifetime)
    : impl_(std::make_unique<Impl>()) {
  impl_->maximum = std::max<std::size_t>(threads, 1);
  impl_->idleLifetime = idleLifetime;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    for (auto* worker : impl_->idle) worker->wake.notify_one();
  }
  for (auto& thread : impl_->threads) thread.join();
}

void WorkerPool::post(std::function<void()> job, WorkPriority priority) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->jobs.emplace_back(std::move(job), priority);
    try {
      impl_->handOut();
    } catch (...) {
      impl_->jobs.pop_back();
      throw;
    }
  }
}

}  // namespace kivo::platform::async
