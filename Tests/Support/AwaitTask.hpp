#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::test {

// Runs a task to its end on the test's main actor.
template <class T>
T await(platform::async::ScopedMainActor& mainActor, platform::async::Task<T> task) {
  auto handle = platform::async::spawn(std::move(task));
  mainActor.runUntilIdle();
  EXPECT_TRUE(handle.isFinished());
  return handle.result();
}

}  // namespace kivo::test
