#pragma once

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Async/Spawn.hpp"

namespace kivo::platform::async {

// Quality of service of blocking work: tags the worker thread while the work runs (the log shows
// it as the thread marker).
enum class WorkPriority { userInitiated, default_, utility, background };

// A process-wide pool of threads for blocking work (file I/O, SQLite, process waits). Jobs may run
// concurrently; coroutines never run here, they only hand work over and resume where they were.
// Threads are started as the work needs them: a job that finds no waiting worker gets a new one,
// up to the pool's size; a thread that has waited `idleLifetime` for a job ends (a burst of work
// leaves no threads behind for the process's life).
class WorkerPool {
 public:
  // The process's pool: as many threads as sharedPoolSize gives for KIVO_WORKER_POOL_THREADS, read
  // once, at the first use.
  static WorkerPool& shared();
  // The size of the shared pool: `setting` when it is a whole number from 1 to
  // maximumSharedPoolSize, else the hardware's threads within 4 to 16.
  static constexpr std::size_t maximumSharedPoolSize = 256;
  static std::size_t sharedPoolSize(const char* setting, unsigned hardwareThreads);
  static constexpr std::chrono::milliseconds defaultIdleLifetime{60000};
  // At most `threads` threads (at least one).
  explicit WorkerPool(std::size_t threads, std::chrono::milliseconds idleLifetime = defaultIdleLifetime);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> job, WorkPriority priority = WorkPriority::default_);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {

// Hands a job to some other place and resumes the awaiting task on its own executor afterwards.
// `dispatch` receives the job to run; it must run it exactly once, on any thread.
template <class R, class F>
struct OffloadAwaiter {
  F function;
  std::function<void(std::function<void()>)> dispatch;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
  std::exception_ptr error;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    auto context = TaskContext::currentShared();
    auto executor = context ? context->executor() : MainActor::executor();
    executor->beginExternalWork();
    dispatch([this, executor, context, awaiting]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          function();
        } else {
          value.emplace(function());
        }
      } catch (...) {
        error = std::current_exception();
      }
      postResume(executor, std::move(context), awaiting);
      executor->endExternalWork();
    });
  }
  R await_resume() {
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<R>) return std::move(*value);
  }
};

}  // namespace detail

// Runs a blocking function on the worker pool and resumes the current task on its executor with
// the function's result (or error). Not cancellable once started: the function runs to its end.
template <class F>
auto runBlocking(F function, WorkPriority priority = WorkPriority::default_) {
  using R = std::invoke_result_t<F&>;
  return detail::OffloadAwaiter<R, F>{std::move(function), [priority](std::function<void()> job) {
                                        WorkerPool::shared().post(std::move(job), priority);
                                      }};
}

// Runs `function` as a job of `executor` and resumes the current task on its own executor with the
// function's result (or error): SerialExecutor::perform for any executor.
template <class F>
auto performOn(ExecutorPtr executor, F function) {
  using R = std::invoke_result_t<F&>;
  return detail::OffloadAwaiter<R, F>{std::move(function), [executor = std::move(executor)](std::function<void()> job) {
                                        executor->post(std::move(job));
                                      }};
}

// Lets go of `held` on the pool: when the caller held the last reference, a large structure is
// then freed there instead of on the caller's thread (the main actor's, typically).
template <class T>
void releaseOnPool(std::shared_ptr<T> held) {
  if (!held || held.use_count() > 1) return;
  WorkerPool::shared().post([held = std::move(held)]() mutable { held.reset(); }, WorkPriority::background);
}

}  // namespace kivo::platform::async
