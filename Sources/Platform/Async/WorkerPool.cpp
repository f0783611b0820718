#include "Platform/Async/WorkerPool.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Log/CurrentThread.hpp"

namespace kivo::platform::async {

namespace {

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
  std::vector<std::thread> threads;

  void work() {
    for (;;) {
      std::pair<std::function<void()>, WorkPriority> job;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      log::setCurrentThreadQualityOfService(qualityOf(job.second));
      job.first();
      log::setCurrentThreadQualityOfService(log::QualityOfService::default_);
    }
  }
};

WorkerPool& WorkerPool::shared() {
  // Never destroyed: detached work may still be running while the process exits.
  static auto* pool = new WorkerPool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 16));
  return *pool;
}

WorkerPool::WorkerPool(std::size_t threads) : impl_(std::make_unique<Impl>()) {
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
    impl_->threads.emplace_back([impl = impl_.get(), name = "kivo-worker-" + std::to_string(i + 1)] {
      pthread_setname_np(pthread_self(), name.c_str());
      impl->work();
    });
  }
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
  }
  impl_->ready.notify_one();
}

}  // namespace kivo::platform::async
