#pragma once

#include <functional>
#include <memory>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"

namespace kivo::platform::async {

// Runs `job` on the process's timer thread once `delay` has passed, unless the token is cancelled
// first. It needs no worker thread, so it fires while every pool thread is busy: the way to end a
// blocking call that a pool thread waits in (a deadline). Only for short work that never blocks
// (cancelling a GCancellable, setting a flag): every later timer of the process waits while it runs.
std::shared_ptr<TimerToken> runOnTimerThreadAfter(Duration delay, std::function<void()> job);

}  // namespace kivo::platform::async
