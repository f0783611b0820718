#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Async/Spawn.hpp"

namespace kivo::platform::async {

namespace detail {

template <class T>
struct ContinuationState {
  std::mutex mutex;
  bool resumed = false;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
  Waiter waiter;
  bool suspended = false;
};

}  // namespace detail

// A one-shot continuation: the suspended task resumes when the first resume call arrives; later
// calls are ignored and return false. Resuming queues the waiter on its executor (never inline),
// and cancelling the waiting task does not resume it. Copies share one state and may be used from
// any thread.
template <class T = void>
class Continuation {
 public:
  explicit Continuation(std::shared_ptr<detail::ContinuationState<T>> state) : state_(std::move(state)) {}

  template <class U = T>
  requires(!std::is_void_v<U>) bool resume(U value) const {
    return complete([&](auto& s) { s.value.emplace(std::move(value)); });
  }
  template <class U = T>
  requires std::is_void_v<U>
  bool resume() const {
    return complete([](auto&) {});
  }
  bool resumeThrowing(std::exception_ptr error) const {
    return complete([&](auto& s) { s.error = std::move(error); });
  }
  template <class E>
  bool resumeThrowing(E error) const {
    return resumeThrowing(std::make_exception_ptr(std::move(error)));
  }

 private:
  template <class Fill>
  bool complete(Fill fill) const {
    detail::Waiter waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->resumed) return false;
      state_->resumed = true;
      fill(*state_);
      if (!state_->suspended) return true;
      waiter = std::move(state_->waiter);
    }
    detail::postResume(waiter.executor, std::move(waiter.context), waiter.handle);
    return true;
  }
  std::shared_ptr<detail::ContinuationState<T>> state_;
};

// Suspends the current task and calls `body` with a continuation; the task resumes with the value
// (or error) the continuation is resumed with.
template <class T = void, class Body>
auto withContinuation(Body body) {
  struct Awaiter {
    Body body;
    std::shared_ptr<detail::ContinuationState<T>> state = std::make_shared<detail::ContinuationState<T>>();

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting) {
      body(Continuation<T>(state));
      std::lock_guard lock(state->mutex);
      if (state->resumed) return false;  // resumed during the body: go on without suspending
      auto context = TaskContext::currentShared();
      state->waiter = detail::Waiter{context ? context->executor() : MainActor::executor(), context, awaiting};
      state->suspended = true;
      return true;
    }
    T await_resume() {
      if (state->error) std::rethrow_exception(state->error);
      if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }
  };
  return Awaiter{std::move(body)};
}

}  // namespace kivo::platform::async
