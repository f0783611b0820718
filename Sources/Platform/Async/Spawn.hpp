#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::platform::async {

namespace detail {

// Resumes `handle` on `executor` with `context` current, as a posted job (never inline).
void postResume(const ExecutorPtr& executor, std::shared_ptr<TaskContext> context, std::coroutine_handle<> handle);

// A fire-and-forget coroutine frame that destroys itself when it finishes.
struct RootCoroutine {
  struct promise_type {
    RootCoroutine get_return_object() noexcept {
      return RootCoroutine{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

struct Waiter {
  ExecutorPtr executor;
  std::shared_ptr<TaskContext> context;
  std::coroutine_handle<> handle;
};

class TaskStateBase {
 public:
  explicit TaskStateBase(std::shared_ptr<TaskContext> context) : context_(std::move(context)) {}
  const std::shared_ptr<TaskContext>& context() const noexcept { return context_; }

  bool isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  // Registers an awaiting coroutine; false when the task already finished (no wait needed).
  bool addWaiter(Waiter waiter);
  void finish(std::exception_ptr error);

 protected:
  std::exception_ptr error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  mutable std::mutex mutex_;
  bool finished_ = false;
  std::exception_ptr error_;
  std::vector<Waiter> waiters_;
  std::shared_ptr<TaskContext> context_;
};

template <class T>
class TaskState : public TaskStateBase {
 public:
  using TaskStateBase::TaskStateBase;
  void setValue(T value) { value_.emplace(std::move(value)); }
  T result() const {
    if (auto e = error()) std::rethrow_exception(e);
    return *value_;
  }

 private:
  std::optional<T> value_;
};

template <>
class TaskState<void> : public TaskStateBase {
 public:
  using TaskStateBase::TaskStateBase;
  void result() const {
    if (auto e = error()) std::rethrow_exception(e);
  }
};

template <class T>
RootCoroutine runRoot(Task<T> task, std::shared_ptr<TaskState<T>> state) {
  std::exception_ptr error;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      state->setValue(co_await std::move(task));
    }
  } catch (...) {
    error = std::current_exception();
  }
  state->finish(error);
}

}  // namespace detail

// A handle on a spawned task. Dropping the handle does not cancel the task (it runs to its end).
template <class T = void>
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  bool valid() const noexcept { return static_cast<bool>(state_); }
  void cancel() const {
    if (state_) state_->context()->cancel();
  }
  bool isCancelled() const { return state_ && state_->context()->isCancelled(); }
  bool isFinished() const { return state_ && state_->isFinished(); }

  // Awaits the task's end and returns its value or rethrows its error. The wait itself is not
  // cancellable: cancelling the awaiting task does not end it early.
  struct ValueAwaiter {
    std::shared_ptr<detail::TaskState<T>> state;
    bool await_ready() const { return state->isFinished(); }
    bool await_suspend(std::coroutine_handle<> awaiting) {
      auto context = TaskContext::currentShared();
      auto executor = context ? context->executor() : MainActor::executor();
      return state->addWaiter(detail::Waiter{std::move(executor), std::move(context), awaiting});
    }
    T await_resume() const { return state->result(); }
  };
  ValueAwaiter value() const { return ValueAwaiter{state_}; }

  // The result of a finished task (rethrows its error). Precondition: isFinished().
  T result() const { return state_->result(); }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts `task` as a new task on `executor`. The start is queued behind the caller's current job:
// spawning never runs any of the task inline. The new task does not inherit cancellation.
template <class T>
TaskHandle<T> spawnOn(ExecutorPtr executor, Task<T> task) {
  auto context = std::make_shared<TaskContext>(executor);
  auto state = std::make_shared<detail::TaskState<T>>(context);
  auto root = detail::runRoot<T>(std::move(task), state);
  detail::postResume(executor, std::move(context), root.handle);
  return TaskHandle<T>(std::move(state));
}

// Starts `task` on the main actor.
template <class T>
TaskHandle<T> spawn(Task<T> task) {
  return spawnOn(MainActor::executor(), std::move(task));
}

// Starts a callable returning a Task (typically a lambda coroutine). The callable is kept alive
// for the task's life, so lambda captures stay valid.
template <class F>
auto spawnOn(ExecutorPtr executor, F&& makeTask) -> TaskHandle<typename decltype(makeTask())::value_type>
requires std::is_invocable_v<F&> {
  using T = typename decltype(makeTask())::value_type;
  auto holder = [](std::decay_t<F> f) -> Task<T> { co_return co_await f(); };
  return spawnOn(std::move(executor), holder(std::forward<F>(makeTask)));
}

template <class F>
auto spawn(F&& makeTask) -> TaskHandle<typename decltype(makeTask())::value_type>
requires std::is_invocable_v<F&> { return spawnOn(MainActor::executor(), std::forward<F>(makeTask)); }

// Suspends the current task and queues it behind the work already posted to its executor.
struct YieldAwaiter {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) const;
  void await_resume() const noexcept {}
};
inline YieldAwaiter yieldNow() { return {}; }

}  // namespace kivo::platform::async
