#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::platform::async {

namespace detail {
struct SleepState;
}

// Suspends the current task for `duration` on its executor's clock (the continuous clock in
// production, the manual clock in tests). Throws CancellationError when the task is cancelled
// before or during the sleep; the sleep then ends at once.
class SleepAwaiter {
 public:
  explicit SleepAwaiter(Duration duration);
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting);
  void await_resume();

 private:
  Duration duration_;
  std::shared_ptr<detail::SleepState> state_;
};

template <class Rep, class Period>
SleepAwaiter sleepFor(std::chrono::duration<Rep, Period> duration) {
  return SleepAwaiter(toDuration(duration));
}

// Runs `work` at once and then again `interval` after each pass has ended, until the awaiting task
// is cancelled: a pass that fails does not end the loop; cancellation during a pass or a pause does,
// without another pass.
Task<void> repeatEvery(Duration interval, std::function<Task<void>()> work);

}  // namespace kivo::platform::async
