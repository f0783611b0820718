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

 protected:
  // Whether the sleep ended by cancellation; called once, when the task resumes.
  bool endedByCancellation();

 private:
  Duration duration_;
  std::shared_ptr<detail::SleepState> state_;
};

// The same sleep for a timer that is cancelled as a matter of course (the guard of a time limit
// whose work ends first): a cancellation ends it without an error, and the await yields true when
// the whole duration passed, false when the task was cancelled before or during it.
class CancellableSleepAwaiter : public SleepAwaiter {
 public:
  using SleepAwaiter::SleepAwaiter;
  bool await_resume() { return !endedByCancellation(); }
};

template <class Rep, class Period>
SleepAwaiter sleepFor(std::chrono::duration<Rep, Period> duration) {
  return SleepAwaiter(toDuration(duration));
}

template <class Rep, class Period>
CancellableSleepAwaiter sleepUnlessCancelled(std::chrono::duration<Rep, Period> duration) {
  return CancellableSleepAwaiter(toDuration(duration));
}

// Runs `work` at once and then again `interval` after each pass has ended, until the awaiting task
// is cancelled: a pass that fails does not end the loop; cancellation during a pass or a pause does,
// without another pass.
Task<void> repeatEvery(Duration interval, std::function<Task<void>()> work);

}  // namespace kivo::platform::async
