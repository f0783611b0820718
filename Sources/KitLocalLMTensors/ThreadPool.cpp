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

  // A redundant job (parallelForRedundant): its own functions, and per chunk whether it is
  // uncommitted (0), being committed (1) or committed (2).
  std::function<void(std::int64_t, std::int64_t)> compute, commit;
  std::unique_ptr<std::atomic<std::uint8_t>[]> states;
  std::int64_t chunks = 0;

  // Computes chunk `index` and commits it unless another thread did first.
  void runRedundant(std::int64_t index) {
    const std::int64_t begin = index * chunk;
    const std::int64_t end = std::min(count, begin + chunk);
    compute(begin, end);
    std::uint8_t expected = 0;
    if (!states[index].compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return;
    commit(begin, end);
    states[index].store(2, std::memory_order_release);
    done.fetch_add(1, std::memory_order_acq_rel);
  }

  // Runs chunks until none is left.
  void work() {
    if (states) {
      for (;;) {
        const std::int64_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= chunks) return;
        try {
          runRedundant(index);
        } catch (...) {
          // The caller computes the chunk again and meets the failure itself.
        }
      }
    }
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

void ThreadPool::parallelForRedundant(std::int64_t count, std::function<void(std::int64_t, std::int64_t)> compute,
                                      std::function<void(std::int64_t, std::int64_t)> commit) {
  if (count <= 0) return;
  if (workers_.empty() || count == 1) {
    compute(0, count);
    commit(0, count);
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::lock_guard call(callMutex_);
  auto job = std::make_shared<Job>();
  job->count = count;
  job->chunk = 1;
  job->chunks = count;
  job->compute = std::move(compute);
  job->commit = std::move(commit);
  job->states = std::make_unique<std::atomic<std::uint8_t>[]>(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) job->states[i].store(0, std::memory_order_relaxed);
  {
    std::lock_guard lock(mutex_);
    job_ = job;
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  // The caller's share, timed, so that it knows how long a chunk takes.
  const auto start = Clock::now();
  std::int64_t ran = 0;
  for (;;) {
    const std::int64_t index = job->next.fetch_add(1, std::memory_order_relaxed);
    if (index >= count) break;
    job->runRedundant(index);
    ++ran;
  }
  const auto outOfWork = Clock::now();
  const auto perChunk = ran > 0 ? (outOfWork - start) / ran : outOfWork - start;
  const auto deadline = outOfWork + std::max<Clock::duration>(3 * perChunk, std::chrono::microseconds(20));
  while (job->done.load(std::memory_order_acquire) != count && Clock::now() < deadline) cpuPause();
  if (job->done.load(std::memory_order_acquire) != count) {
    // Threads that are late: their chunks are computed here, and whoever finishes first commits.
    for (std::int64_t i = 0; i < count; ++i) {
      if (job->states[i].load(std::memory_order_acquire) == 0) job->runRedundant(i);
    }
    // What is left is being committed by the thread that won it: a copy, a moment.
    while (job->done.load(std::memory_order_acquire) != count) std::this_thread::yield();
  }
  std::lock_guard lock(mutex_);
  job_.reset();
}

}  // namespace kivo::kit_local_lm_tensors
