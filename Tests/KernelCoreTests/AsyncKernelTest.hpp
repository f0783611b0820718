#pragma once

#include <gtest/gtest.h>

#include "KernelTestSupport.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::kernel_core::test {

// A kernel on a manual main actor: tasks run only when the test drives the executor, and time moves
// only when the test advances the clock.
class AsyncKernelTest : public ::testing::Test, protected KernelFixture {
 protected:
  using Handle = platform::async::TaskHandle<void>;

  // Starts the operation as a task and runs the main actor until nothing is left to do.
  Handle launch(Task<void> operation) {
    auto handle = platform::async::spawn(std::move(operation));
    main.runUntilIdle();
    return handle;
  }
  static std::exception_ptr outcome(const Handle& handle) {
    EXPECT_TRUE(handle.isFinished());
    if (!handle.isFinished()) return std::make_exception_ptr(TestError("the task has not finished"));
    return captureError([&] { handle.result(); });
  }
  // Runs the operation to its end; its error, or null.
  std::exception_ptr run(Task<void> operation) { return outcome(launch(std::move(operation))); }

  static std::string describe(const std::exception_ptr& error) { return errorDescription(error); }

  platform::async::ScopedMainActor main;
};

}  // namespace kivo::kernel_core::test
