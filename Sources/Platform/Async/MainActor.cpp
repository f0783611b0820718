#include "Platform/Async/MainActor.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "Platform/Async/RunLoop.hpp"

namespace kivo::platform::async {

namespace {
std::mutex mainMutex;
ExecutorPtr mainExecutor;
}  // namespace

ExecutorPtr MainActor::executor() {
  std::lock_guard lock(mainMutex);
  if (!mainExecutor) mainExecutor = RunLoop::make();
  return mainExecutor;
}

ExecutorPtr MainActor::install(ExecutorPtr executor) {
  std::lock_guard lock(mainMutex);
  return std::exchange(mainExecutor, std::move(executor));
}

bool MainActor::isCurrent() { return executor()->isCurrent(); }

void MainActor::post(Executor::Job job) { executor()->post(std::move(job)); }

void assertMainActor(const char* where) {
  if (!MainActor::isCurrent()) {
    std::fprintf(stderr, "fatal: %s must run on the main actor\n", where);
    std::abort();
  }
}

}  // namespace kivo::platform::async
