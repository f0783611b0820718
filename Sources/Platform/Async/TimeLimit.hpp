#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::platform::async {

// Runs `operation` as a child task on the current executor, raced against a timer task.
// - When the timer fires first, the child is asked to cancel, and it is still awaited to its end;
//   then the error made by `makeTimeoutError` is thrown, whatever the child returned or threw.
//   A time-out that fires after the child ended but before this call resumes still counts.
// - Otherwise the timer is cancelled and the child's value is returned or its error rethrown.
// - Cancelling the caller cancels both tasks; the child is still awaited. A caller that is already
//   cancelled starts the child and cancels it, and its timer, at once.
template <class T, class Rep, class Period>
Task<T> withTimeLimit(std::chrono::duration<Rep, Period> limit, std::function<Task<T>()> operation,
                      std::function<std::exception_ptr()> makeTimeoutError) {
  auto executor = currentExecutor();
  auto timedOut = std::make_shared<std::atomic<bool>>(false);
  auto child = spawnOn(executor, operation());
  auto timer =
      spawnOn(executor, [](Duration d, TaskHandle<T> target, std::shared_ptr<std::atomic<bool>> flag) -> Task<void> {
        // Cancelled whenever the operation ends in time: that ends the sleep without an error.
        if (!co_await sleepUnlessCancelled(d)) co_return;
        flag->store(true);
        target.cancel();
      }(toDuration(limit), child, timedOut));
  auto registration = onCancel([child, timer] {
    child.cancel();
    timer.cancel();
  });

  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await child.value();
      value.emplace(true);
    } else {
      value.emplace(co_await child.value());
    }
  } catch (...) {
    error = std::current_exception();
  }
  timer.cancel();
  registration.reset();
  if (timedOut->load()) std::rethrow_exception(makeTimeoutError());
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

}  // namespace kivo::platform::async
