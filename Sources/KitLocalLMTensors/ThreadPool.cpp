#include "KitLocalLMTensors/ThreadPool.hpp"

#include <algorithm>
#include <chrono>

namespace kivo::kit_local_lm_tensors {
namespace {

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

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
    generation_.fetch_add(1);
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ThreadPool::runChunks() {
  for (;;) {
    const std::int64_t begin = next_.fetch_add(chunk_);
    if (begin >= count_) return;
    const std::int64_t end = std::min(count_, begin + chunk_);
    try {
      (*body_)(begin, end);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }
}

void ThreadPool::workerLoop() {
  std::uint64_t seen = 0;
  for (;;) {
    // Spin a little for the next job, then sleep until it comes.
    const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (generation_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < spinUntil) {
      for (int i = 0; i < 64; ++i) pause();
    }
    if (generation_.load(std::memory_order_acquire) == seen) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return generation_.load() != seen; });
    }
    seen = generation_.load(std::memory_order_acquire);
    if (stopping_) return;
    runChunks();
    if (busyWorkers_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(mutex_);
      done_.notify_one();
    }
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
  // A few chunks per thread even out uneven progress.
  const std::int64_t chunk = std::max(grain, (count + threads * 4 - 1) / (threads * 4));
  {
    std::lock_guard lock(mutex_);
    body_ = &body;
    count_ = count;
    chunk_ = chunk;
    next_.store(0);
    failure_ = nullptr;
    busyWorkers_.store(static_cast<unsigned>(workers_.size()));
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  runChunks();
  while (busyWorkers_.load(std::memory_order_acquire) != 0) {
    bool spun = false;
    for (int i = 0; i < 2000 && busyWorkers_.load(std::memory_order_acquire) != 0; ++i) {
      pause();
      spun = true;
    }
    if (!spun || busyWorkers_.load(std::memory_order_acquire) == 0) break;
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, std::chrono::microseconds(200), [&] { return busyWorkers_.load() == 0; });
  }
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    failure = failure_;
    body_ = nullptr;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kivo::kit_local_lm_tensors
