#include "KitLocalLMTensors/ThreadPool.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

namespace kivo::kit_local_lm_tensors {
namespace {

inline void cpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

constexpr auto kSpin = std::chrono::microseconds(100);

}  // namespace

// One parallelFor. Workers hold it by shared pointer, so a late one still finds valid counters;
// it calls the body only for a chunk it claims, and every chunk is claimed before the caller
// returns, so the body (which lives on the caller's stack) is never called after that.
struct ThreadPool::Job {
  const std::function<void(std::int64_t, std::int64_t)>* body = nullptr;
  std::int64_t count = 0;
  std::int64_t chunk = 1;
  std::atomic<std::int64_t> next{0};
  std::atomic<std::int64_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::exception_ptr failure;

  // Runs chunks until none is left.
  void work() {
    for (;;) {
      const std::int64_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
      if (begin >= count) return;
      const std::int64_t end = std::min(count, begin + chunk);
      try {
        (*body)(begin, end);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
      }
      if (done.fetch_add(end - begin, std::memory_order_acq_rel) + (end - begin) == count) {
        std::lock_guard lock(mutex);
        finished.notify_all();
      }
    }
  }
};

unsigned ThreadPool::defaultThreadCount() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

ThreadPool::ThreadPool(unsigned threads) {
  const unsigned count = std::max(threads, 1u) - 1;
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ThreadPool::workerLoop() {
  std::uint64_t seen = 0;
  for (;;) {
    // Spin a little for the next job, then sleep until it comes.
    const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
    while (generation_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < spinUntil) {
      for (int i = 0; i < 32; ++i) cpuPause();
    }
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
      seen = generation_.load(std::memory_order_relaxed);
      if (stopping_) return;
      job = job_;
    }
    if (job) job->work();
  }
}

void ThreadPool::parallelFor(std::int64_t count, const std::function<void(std::int64_t, std::int64_t)>& body,
                             std::int64_t grain) {
  if (count <= 0) return;
  grain = std::max<std::int64_t>(grain, 1);
  if (workers_.empty() || count <= grain) {
    body(0, count);
    return;
  }
  std::lock_guard call(callMutex_);
  const auto threads = static_cast<std::int64_t>(threadCount());
  auto job = std::make_shared<Job>();
  job->body = &body;
  job->count = count;
  // A few chunks per thread even out uneven progress.
  job->chunk = std::max(grain, (count + threads * 4 - 1) / (threads * 4));
  {
    std::lock_guard lock(mutex_);
    job_ = job;
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  job->work();
  // Every chunk is claimed; wait for those still running elsewhere.
  const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
  while (job->done.load(std::memory_order_acquire) != count && std::chrono::steady_clock::now() < spinUntil) {
    cpuPause();
  }
  {
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == count; });
  }
  {
    std::lock_guard lock(mutex_);
    job_.reset();
  }
  if (job->failure) std::rethrow_exception(job->failure);
}

}  // namespace kivo::kit_local_lm_tensors
