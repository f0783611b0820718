/*
 * Drives ToolExecutionRuntime by job id: start() hands it an operation, cancel() marks the id, and
 * outcome() gives a task that the fixture awaits on its scoped main actor. The operations yield
 * once before they end, so a test can act between the start and the end of a run. The shared
 * counter of runs shows whether an operation's body was entered at all.
 */
#include <gtest/gtest.h>

#include "Platform/Async/ManualExecutor.hpp"
#include "SchedulerTestSupport.hpp"
#include "ToolJobScheduler/ToolExecutionRuntime.hpp"

namespace {

using kivo::tool_job_scheduler::ToolExecutionOutcome;
using kivo::tool_job_scheduler::ToolExecutionRuntime;
using scheduler_test::await;

struct ToolExecutionRuntimeTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor mainActor;
  ToolExecutionRuntime runtime;
  int runs = 0;

  ToolExecutionRuntime::Operation completing(std::string content) {
    // The captures live in the closure, not in the coroutine frame, so the closure must stay alive
    // until the coroutine ends: content is read after the yield.
    return [this, content]() -> kivo::platform::async::Task<ToolExecutionOutcome> {
      ++runs;
      co_await kivo::platform::async::yieldNow();  // still running when the test's waiters look
      co_return ToolExecutionOutcome{ToolExecutionOutcome::Completed{{.content = content}}};
    };
  }

  std::optional<ToolExecutionOutcome> outcome(const std::string& jobID) {
    return await(mainActor, runtime.outcome(jobID));
  }
};

TEST_F(ToolExecutionRuntimeTest, CancelBeforeStartYieldsCancelledWithoutRunning) {
  runtime.cancel("job");
  EXPECT_TRUE(runtime.hasCancellationRequest("job"));
  // The earlier request is used up by this start: the operation is never entered, and once the
  // outcome is taken the request is gone too.
  runtime.start("job", completing("ran"));
  auto taken = outcome("job");
  ASSERT_TRUE(taken && taken->as<ToolExecutionOutcome::Cancelled>());
  EXPECT_EQ(taken->as<ToolExecutionOutcome::Cancelled>()->message, "Tool execution cancelled before it started.");
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(runtime.hasCancellationRequest("job"));
}

TEST_F(ToolExecutionRuntimeTest, OnlyTheFirstStartRunsAndTheOutcomeIsTakenOnce) {
  runtime.start("job", completing("first"));
  runtime.start("job", completing("second"));
  auto taken = outcome("job");
  ASSERT_TRUE(taken && taken->as<ToolExecutionOutcome::Completed>());
  EXPECT_EQ(taken->as<ToolExecutionOutcome::Completed>()->result.content, "first");
  EXPECT_EQ(runs, 1);
  // Taking the outcome removed it, so asking again gives nothing instead of waiting, just as for
  // an id that was never started.
  EXPECT_FALSE(outcome("job"));
  EXPECT_FALSE(outcome("never-started"));
  EXPECT_FALSE(runtime.hasCancellationRequest("never-started"));
}

TEST_F(ToolExecutionRuntimeTest, TwoWaitersOfOneTaskGetTheSameOutcome) {
  runtime.start("job", completing("shared"));
  // Both waiters are there before the main actor runs the operation to its end.
  auto first = kivo::platform::async::spawn(runtime.outcome("job"));
  auto second = kivo::platform::async::spawn(runtime.outcome("job"));
  mainActor.runUntilIdle();
  ASSERT_TRUE(first.isFinished() && second.isFinished());
  ASSERT_TRUE(first.result() && second.result());
  EXPECT_EQ(first.result()->as<ToolExecutionOutcome::Completed>()->result.content, "shared");
  EXPECT_EQ(second.result()->as<ToolExecutionOutcome::Completed>()->result.content, "shared");
  EXPECT_FALSE(runtime.hasTask("job"));
}

TEST_F(ToolExecutionRuntimeTest, CancelMarksTheRunningTaskAndOutcomeWaitsForItsEnd) {
  bool sawCancellation = false;
  runtime.start("job", [&]() -> kivo::platform::async::Task<ToolExecutionOutcome> {
    co_await kivo::platform::async::yieldNow();
    // Read after the yield, because cancel() comes between start() and the next turn of the main
    // actor. The operation then ends as Failed, and that outcome is delivered as it is, not turned
    // into Cancelled.
    sawCancellation = kivo::platform::async::isCancelled();
    co_return ToolExecutionOutcome{ToolExecutionOutcome::Failed{"stopped"}};
  });
  runtime.cancel("job");
  auto taken = outcome("job");
  EXPECT_TRUE(sawCancellation);
  ASSERT_TRUE(taken && taken->as<ToolExecutionOutcome::Failed>());
  EXPECT_FALSE(runtime.hasCancellationRequest("job"));
}

}  // namespace
