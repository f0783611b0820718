#pragma once

#include <utility>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::provider_disk_cache::detail {

// Runs the task made by `makeTask` on `executor` (an actor's serial executor) and resumes the
// caller on its own executor with the result. The caller's executor counts the hop as outside
// work until the caller has resumed, so a test's manual executor waits for it.
template <class F>
auto onActor(platform::async::ExecutorPtr executor, F makeTask) -> decltype(makeTask()) {
  struct OutsideWork {
    platform::async::ExecutorPtr caller = platform::async::currentExecutor();
    OutsideWork() { caller->beginExternalWork(); }
    ~OutsideWork() { caller->endExternalWork(); }
    OutsideWork(const OutsideWork&) = delete;
    OutsideWork& operator=(const OutsideWork&) = delete;
  } outsideWork;
  co_return co_await platform::async::spawnOn(std::move(executor), std::move(makeTask)).value();
}

}  // namespace kivo::provider_disk_cache::detail
