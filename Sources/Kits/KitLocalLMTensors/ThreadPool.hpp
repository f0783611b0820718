#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KitLocalLMTensors/StepThreadChooser.hpp"

namespace kivo::kit_local_lm_tensors {

// A small fixed pool for the kernels: parallelFor splits a range into chunks that the pool's
// threads and the calling thread take in turn, and returns as soon as every chunk is done (a worker
// that wakes late finds nothing left and does not hold the caller up). Workers spin briefly before
// they sleep, since a decode step hands them one short job per layer and matrix; a call wakes only
// the threads it hands work to (activeThreadCount), so the others sleep on.
class ThreadPool {
 public:
  // `threads` counts the calling thread; 1 runs everything on the caller.
  explicit ThreadPool(unsigned threads = defaultThreadCount());
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  // The machine's cores, at most 16.
  static unsigned defaultThreadCount();

  unsigned threadCount() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // The threads a call hands its chunks to now: all of them, or fewer while limitThreads holds
  // a smaller count (a timed step the chooser gave fewer). The others sleep through such calls.
  unsigned activeThreadCount() const;
  // Hands the calls that follow to at most `threads` threads (the caller included); 0: all of them.
  void limitThreads(unsigned threads) { limit_.store(threads, std::memory_order_relaxed); }

  // Times one generated token's step: its calls go to as many threads as the pool's chooser picks
  // from the steps before (StepThreadChooser), and its time goes back to the chooser. A step that
  // ends in an exception is not counted. No pool, or a pool of one thread: nothing happens.
  class TimedStep {
   public:
    explicit TimedStep(ThreadPool* pool);
    TimedStep(const TimedStep&) = delete;
    TimedStep& operator=(const TimedStep&) = delete;
    ~TimedStep();

   private:
    ThreadPool* pool_;
    unsigned threads_ = 0;
    int exceptions_ = 0;
    std::int64_t startNanoseconds_ = 0;
  };

  // Calls body(begin, end) over [0, count) in chunks of at least `grain`. One job at a time: a second
  // caller waits for the first, so a body must not call parallelFor on the same pool. The first
  // exception a chunk throws is rethrown here.
  void parallelFor(std::int64_t count, const std::function<void(std::int64_t, std::int64_t)>& body,
                   std::int64_t grain = 1);

  // For chunks of work that may run twice: compute(begin, end) leaves its result where only the
  // same thread's commit(begin, end) reads it, and of two runs of a chunk the first to finish
  // commits while the other's result is dropped. Once every chunk has been taken, the caller waits
  // a few chunks' time for the others and then computes every chunk still uncommitted itself, so
  // a thread the system has taken off its core (on a busy machine) holds the call up by about one
  // chunk's time, never until it runs again: more threads are then no slower than one. Commits all
  // happen before this returns; a late thread may still be inside `compute` afterwards, so
  // everything `compute` reads must be owned by the functions themselves (or outlive the pool).
  // Exceptions from `compute` on other threads are dropped (the caller computes the chunk again).
  void parallelForRedundant(std::int64_t count, std::function<void(std::int64_t, std::int64_t)> compute,
                            std::function<void(std::int64_t, std::int64_t)> commit);

 private:
  struct Job;
  struct Worker {
    std::thread thread;
    std::condition_variable wake;
  };

  void workerLoop(unsigned index, Worker& self);
  // Makes `job` the current one and wakes the workers it is for.
  void publish(const std::shared_ptr<Job>& job);

  std::vector<std::unique_ptr<Worker>> workers_;
  std::mutex callMutex_;
  std::mutex mutex_;
  std::atomic<std::uint64_t> generation_{0};
  bool stopping_ = false;
  std::shared_ptr<Job> job_;
  std::atomic<unsigned> limit_{0};
  std::mutex chooserMutex_;
  StepThreadChooser chooser_;
};

}  // namespace kivo::kit_local_lm_tensors
