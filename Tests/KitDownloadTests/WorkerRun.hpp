#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::test {

// Blocks the test thread until `done` holds; a guard of 30 s catches a hang (not a timing).
inline bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs tasks on a serial executor of their own, so the test thread stays free to steer the fake
// servers while they run.
class WorkerRun {
 public:
  template <class T>
  platform::async::TaskHandle<T> start(platform::async::Task<T> task) {
    return platform::async::spawnOn(executor_, std::move(task));
  }
  template <class T>
  T finish(const platform::async::TaskHandle<T>& handle) {
    EXPECT_TRUE(waitUntil([&] { return handle.isFinished(); }));
    return handle.result();
  }
  template <class T>
  T run(platform::async::Task<T> task) {
    return finish(start(std::move(task)));
  }

 private:
  platform::async::SerialExecutorPtr executor_ = platform::async::SerialExecutor::make("test-worker");
};

}  // namespace kivo::test
