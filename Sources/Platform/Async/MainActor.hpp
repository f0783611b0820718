#pragma once

#include <memory>

#include "Platform/Async/Executor.hpp"

namespace kivo::platform::async {

// The main actor: one serial executor on the main thread that the kernel, the plugins, their
// services and views use for all their state. The executable installs a RunLoop; tests install a
// ManualExecutor (see ScopedMainActor).
class MainActor {
 public:
  // The installed executor. Installs a RunLoop owned by the calling thread if none is installed.
  static ExecutorPtr executor();
  // Replaces the installed executor, returning the previous one.
  static ExecutorPtr install(ExecutorPtr executor);
  static bool isCurrent();
  static void post(Executor::Job job);
};

// Aborts with a message when not called on the main actor (kept in release builds: a violated
// confinement is a data race waiting to happen).
void assertMainActor(const char* where);

}  // namespace kivo::platform::async
