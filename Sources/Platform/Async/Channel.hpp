#pragma once

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Platform/Async/Spawn.hpp"

namespace kivo::platform::async {

// An unbounded stream of values from any number of producers (any thread) to one consumer task.
// The stand-in for the platform's asynchronous streams: `yield` buffers, `finish` ends the stream
// (optionally with an error that the consumer receives after the buffered values), and `next()`
// returns nullopt at the end. Cancelling the consuming task ends its wait with nullopt.
template <class T>
class Channel {
  struct State {
    std::mutex mutex;
    std::deque<T> buffer;
    bool finished = false;
    std::exception_ptr error;
    std::optional<detail::Waiter> waiter;
    // Which wait `waiter` is: the flag of its awaiter, alive as long as that wait's cancellation
    // handler may run. Not the coroutine's handle, which a consumer made after the waiting one ended
    // may be given again (its frame at the same address).
    const bool* waiting = nullptr;
    std::function<void()> onTermination;
  };

 public:
  Channel() : state_(std::make_shared<State>()) {}

  // Called once when the stream finishes (by either side).
  void setOnTermination(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->onTermination = std::move(handler);
  }

  // False when the stream has already finished (the value is dropped).
  bool yield(T value) const {
    std::optional<detail::Waiter> waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->finished) return false;
      state_->buffer.push_back(std::move(value));
      waiter = std::exchange(state_->waiter, std::nullopt);
    }
    wake(std::move(waiter));
    return true;
  }

  void finish(std::exception_ptr error = nullptr) const {
    std::optional<detail::Waiter> waiter;
    std::function<void()> onTermination;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->finished) return;
      state_->finished = true;
      state_->error = std::move(error);
      waiter = std::exchange(state_->waiter, std::nullopt);
      onTermination = std::exchange(state_->onTermination, nullptr);
    }
    if (onTermination) onTermination();
    wake(std::move(waiter));
  }

  bool isFinished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
  }

  struct NextAwaiter {
    std::shared_ptr<State> state;
    CancellationRegistration registration{};
    // Guarded by the state's mutex. Shared with the cancellation handler, which may still run after
    // this wait has ended and this awaiter is gone (when the cancellation lost a race to a value).
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);

    bool await_ready() {
      std::lock_guard lock(state->mutex);
      return !state->buffer.empty() || state->finished;
    }
    bool await_suspend(std::coroutine_handle<> awaiting) {
      auto context = TaskContext::currentShared();
      {
        std::lock_guard lock(state->mutex);
        if (!state->buffer.empty() || state->finished) return false;
        state->waiter = detail::Waiter{context ? context->executor() : MainActor::executor(), context, awaiting};
        state->waiting = cancelled.get();
      }
      // Ends this coroutine's wait only: by the time the handler runs, the waiter may be another
      // consumer's.
      registration = CancellationRegistration([s = state, cancelled = cancelled] {
        std::optional<detail::Waiter> waiter;
        {
          std::lock_guard lock(s->mutex);
          if (s->waiter && s->waiting == cancelled.get()) {
            waiter = std::exchange(s->waiter, std::nullopt);
            *cancelled = true;
          }
        }
        wake(std::move(waiter));
      });
      return true;
    }
    std::optional<T> await_resume() {
      registration.reset();
      std::lock_guard lock(state->mutex);
      if (*cancelled) return std::nullopt;
      if (!state->buffer.empty()) {
        T value = std::move(state->buffer.front());
        state->buffer.pop_front();
        return value;
      }
      if (state->error) std::rethrow_exception(std::exchange(state->error, nullptr));
      return std::nullopt;
    }
  };
  NextAwaiter next() const { return NextAwaiter{state_}; }

 private:
  static void wake(std::optional<detail::Waiter> waiter) {
    if (waiter) detail::postResume(waiter->executor, std::move(waiter->context), waiter->handle);
  }
  std::shared_ptr<State> state_;
};

}  // namespace kivo::platform::async
