#include "Platform/Async/Sleep.hpp"

#include "Platform/Async/Cancellation.hpp"

namespace kivo::platform::async {

namespace detail {

struct SleepState {
  std::mutex mutex;
  bool done = false;
  bool cancelled = false;
  std::shared_ptr<TimerToken> timer;
  Waiter waiter;
  CancellationRegistration registration;

  // Ends the sleep once, from the timer or from cancellation.
  static void end(const std::shared_ptr<SleepState>& state, bool byCancellation) {
    Waiter waiter;
    std::shared_ptr<TimerToken> timer;
    {
      std::lock_guard lock(state->mutex);
      if (state->done) return;
      state->done = true;
      state->cancelled = byCancellation;
      waiter = std::move(state->waiter);
      timer = std::move(state->timer);
    }
    if (byCancellation && timer) timer->cancel();
    postResume(waiter.executor, std::move(waiter.context), waiter.handle);
  }
};

}  // namespace detail

SleepAwaiter::SleepAwaiter(Duration duration) : duration_(duration), state_(std::make_shared<detail::SleepState>()) {}

void SleepAwaiter::await_suspend(std::coroutine_handle<> awaiting) {
  auto context = TaskContext::currentShared();
  auto executor = context ? context->executor() : MainActor::executor();
  {
    std::lock_guard lock(state_->mutex);
    state_->waiter = detail::Waiter{executor, context, awaiting};
  }
  std::weak_ptr<detail::SleepState> weak = state_;
  auto timer = executor->postAfter(duration_ < Duration::zero() ? Duration::zero() : duration_, [weak] {
    if (auto state = weak.lock()) detail::SleepState::end(state, false);
  });
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->done) state_->timer = timer;
  }
  // Registered last: when the task is already cancelled this ends the sleep at once.
  auto state = state_;
  auto registration = CancellationRegistration([state] { detail::SleepState::end(state, true); });
  std::lock_guard lock(state_->mutex);
  state_->registration = std::move(registration);
}

bool SleepAwaiter::endedByCancellation() {
  bool cancelled;
  {
    std::lock_guard lock(state_->mutex);
    cancelled = state_->cancelled;
  }
  state_->registration.reset();
  return cancelled;
}

void SleepAwaiter::await_resume() {
  if (endedByCancellation()) throw CancellationError();
}

Task<void> repeatEvery(Duration interval, std::function<Task<void>()> work) {
  for (;;) {
    try {
      auto pass = work();
      co_await std::move(pass);
    } catch (...) {
      if (isCancellationError(std::current_exception())) co_return;
    }
    if (isCancelled()) co_return;
    if (!co_await sleepUnlessCancelled(interval)) co_return;
    if (isCancelled()) co_return;
  }
}

}  // namespace kivo::platform::async
