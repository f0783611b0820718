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
  unsigned workers = 0;  // the pool's threads that take part: the first `workers` of them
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

ThreadPool::ThreadPool(unsigned threads) : chooser_(std::max(threads, 1u)) {
  const unsigned count = std::max(threads, 1u) - 1;
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    Worker& worker = *workers_.emplace_back(std::make_unique<Worker>());
    worker.thread = std::thread([this, i, &worker] { workerLoop(i, worker); });
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    generation_.fetch_add(1, std::memory_order_release);
  }
  for (auto& worker : workers_) worker->wake.notify_all();
  for (auto& worker : workers_) worker->thread.join();
}

unsigned ThreadPool::activeThreadCount() const {
  const unsigned limit = limit_.load(std::memory_order_relaxed);
  return limit == 0 ? threadCount() : std::min(limit, threadCount());
}

void ThreadPool::workerLoop(unsigned index, Worker& self) {
  std::uint64_t seen = 0;
  for (;;) {
    // Spin a little for the next job, then sleep until one comes that this thread is part of.
    const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
    while (generation_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < spinUntil) {
      for (int i = 0; i < 32; ++i) cpuPause();
    }
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (stopping_) return;
        const std::uint64_t generation = generation_.load(std::memory_order_relaxed);
        if (generation != seen) {
          seen = generation;
          if (job_ && index < job_->workers) {
            job = job_;
            break;
          }
        }
        self.wake.wait(lock);
      }
    }
    job->work();
  }
}

void ThreadPool::publish(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard lock(mutex_);
    job_ = job;
    generation_.fetch_add(1, std::memory_order_release);
  }
  for (unsigned i = 0; i < job->workers; ++i) workers_[i]->wake.notify_one();
}

ThreadPool::TimedStep::TimedStep(ThreadPool* pool) : pool_(pool && pool->threadCount() > 1 ? pool : nullptr) {
  if (!pool_) return;
  {
    std::lock_guard lock(pool_->chooserMutex_);
    threads_ = pool_->chooser_.next();
  }
  pool_->limitThreads(threads_);
  exceptions_ = std::uncaught_exceptions();
  startNanoseconds_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
}

ThreadPool::TimedStep::~TimedStep() {
  if (!pool_) return;
  pool_->limitThreads(0);
  if (std::uncaught_exceptions() > exceptions_) return;
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  std::lock_guard lock(pool_->chooserMutex_);
  pool_->chooser_.record(threads_, static_cast<double>(now - startNanoseconds_) * 1e-9);
}

void ThreadPool::parallelFor(std::int64_t count, const std::function<void(std::int64_t, std::int64_t)>& body,
                             std::int64_t grain) {
  if (count <= 0) return;
  grain = std::max<std::int64_t>(grain, 1);
  const unsigned active = activeThreadCount();
  if (active == 1 || count <= grain) {
    body(0, count);
    return;
  }
  std::lock_guard call(callMutex_);
  const auto threads = static_cast<std::int64_t>(active);
  auto job = std::make_shared<Job>();
  job->workers = active - 1;
  job->body = &body;
  job->count = count;
  // A few chunks per thread even out uneven progress.
  job->chunk = std::max(grain, (count + threads * 4 - 1) / (threads * 4));
  publish(job);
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
  const unsigned active = activeThreadCount();
  if (active == 1 || count == 1) {
    compute(0, count);
    commit(0, count);
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::lock_guard call(callMutex_);
  auto job = std::make_shared<Job>();
  job->workers = active - 1;
  job->count = count;
  job->chunk = 1;
  job->chunks = count;
  job->compute = std::move(compute);
  job->commit = std::move(commit);
  job->states = std::make_unique<std::atomic<std::uint8_t>[]>(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) job->states[i].store(0, std::memory_order_relaxed);
  publish(job);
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
