#pragma once

#include <coroutine>
#include <functional>
#include <type_traits>
#include <utility>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/WorkerPool.hpp"

namespace kivo::platform::async {

namespace detail {

template <class R, class F>
struct MainActorRunAwaiter {
  OffloadAwaiter<R, F> hop;
  bool ranInline = false;

  bool await_ready() {
    ranInline = MainActor::isCurrent();
    return ranInline;
  }
  void await_suspend(std::coroutine_handle<> awaiting) { hop.await_suspend(awaiting); }
  R await_resume() {
    if (ranInline) return hop.function();
    return hop.await_resume();
  }
};

}  // namespace detail

// Awaitable: runs `function` on the main actor and hands its result (or error) back to the calling
// task, which resumes on its own executor. A caller that is already on the main actor runs the
// function at once, without suspending. This is how an async operation of a main-actor service
// touches the service's state when awaited from any task.
template <class F>
auto runOnMainActor(F function) {
  using R = std::invoke_result_t<F&>;
  return detail::MainActorRunAwaiter<R, F>{detail::OffloadAwaiter<R, F>{
      std::move(function), [](std::function<void()> job) { MainActor::post(std::move(job)); }}};
}

}  // namespace kivo::platform::async
