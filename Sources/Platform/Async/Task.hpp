#pragma once

#include <atomic>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Async/Cancellation.hpp"

namespace kivo::platform::async {

// The result type of an asynchronous function. A Task is lazy: its body starts when it is
// co_awaited, runs inline in the awaiting task (same cancellation state, same executor) and hands
// its result or error back. To run work concurrently, spawn it (Spawn.hpp).
//
// Only the async layer's own awaitables may be co_awaited inside a Task: they restore the task's
// context when they resume it.
template <class T = void>
class [[nodiscard]] Task;

namespace detail {

// A task's frame is taken from the frames of its size class that this thread released last (a few
// of each, up to 1 KiB) before the general allocator: a task made and finished again and again, as
// a stream's handler is for every piece, costs no allocation after its first. Builds with the
// address sanitizer allocate every frame afresh, so that a use after free is still caught.
void* allocateFrame(std::size_t size);
void releaseFrame(void* frame, std::size_t size) noexcept;

class PromiseBase {
 public:
  static void* operator new(std::size_t size) { return allocateFrame(size); }
  static void operator delete(void* frame, std::size_t size) noexcept { releaseFrame(frame, size); }

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
      PromiseBase& promise = self.promise();
      // Still inside the awaiting task's await_suspend: that task goes on when it returns.
      if (!promise.handedOver_.exchange(true, std::memory_order_acq_rel)) return std::noop_coroutine();
      auto next = promise.continuation_;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  void unhandled_exception() noexcept { error_ = std::current_exception(); }

  std::coroutine_handle<> continuation_;
  std::exception_ptr error_;
  // Set by whichever comes second of the awaiter leaving await_suspend and the body reaching its
  // final suspend; that side resumes the awaiting task.
  std::atomic<bool> handedOver_{false};
};

template <class T>
class Promise : public PromiseBase {
 public:
  Task<T> get_return_object() noexcept;
  template <class U>
  requires std::is_convertible_v<U&&, T>
  void return_value(U&& value) { value_.emplace(std::forward<U>(value)); }
  T take() {
    if (error_) std::rethrow_exception(error_);
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
};

template <>
class Promise<void> : public PromiseBase {
 public:
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() {
    if (error_) std::rethrow_exception(error_);
  }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;
  using value_type = T;

  Task() = default;
  explicit Task(Handle handle) noexcept : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  bool valid() const noexcept { return static_cast<bool>(handle_); }

  struct Awaiter {
    Handle handle;
    bool await_ready() const noexcept { return !handle || handle.done(); }
    // The body runs inside await_suspend. One that finishes without suspending lets the awaiting
    // task go on from here instead of resuming it from its final suspend: GCC without optimisation
    // makes that resume a nested call, so a loop of such awaits would grow the stack until it overflows.
    bool await_suspend(std::coroutine_handle<> awaiting) noexcept {
      handle.promise().continuation_ = awaiting;
      handle.resume();
      return !handle.promise().handedOver_.exchange(true, std::memory_order_acq_rel);
    }
    T await_resume() { return handle.promise().take(); }
  };
  Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

 private:
  Handle handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

}  // namespace kivo::platform::async
