#include "Platform/Async/WorkerPool.hpp"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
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
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::pair<std::function<void()>, WorkPriority>> jobs;
  bool stopping = false;
  std::size_t maximum = 1;
  std::size_t waiting = 0;  // workers blocked for a job
  std::vector<std::thread> threads;

  void work() {
    for (;;) {
      std::pair<std::function<void()>, WorkPriority> job;
      {
        std::unique_lock lock(mutex);
        ++waiting;
        ready.wait(lock, [&] { return stopping || !jobs.empty(); });
        --waiting;
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      log::setCurrentThreadQualityOfService(qualityOf(job.second));
      job.first();
      log::setCurrentThreadQualityOfService(log::QualityOfService::default_);
    }
  }

  // With the lock held: one more thread when the queued jobs outnumber the waiting workers.
  void growIfNeeded() {
    if (jobs.size() <= waiting || threads.size() >= maximum) return;
    try {
      threads.emplace_back([this, name = "kivo-worker-" + std::to_string(threads.size() + 1)] {
        pthread_setname_np(pthread_self(), name.c_str());
        onWorkerPoolThread = true;
        work();
      });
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

WorkerPool::WorkerPool(std::size_t threads) : impl_(std::make_unique<Impl>()) {
  impl_->maximum = std::max<std::size_t>(threads, 1);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->ready.notify_all();
  for (auto& thread : impl_->threads) thread.join();
}

void WorkerPool::post(std::function<void()> job, WorkPriority priority) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->jobs.emplace_back(std::move(job), priority);
    try {
      impl_->growIfNeeded();
    } catch (...) {
      impl_->jobs.pop_back();
      throw;
    }
  }
  impl_->ready.notify_one();
}

}  // namespace kivo::platform::async
