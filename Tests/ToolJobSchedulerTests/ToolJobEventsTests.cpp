/*
 * Follows a tool's output and progress from the run's context to the job and its observers. The
 * job keeps only the last bytes, as OutputTailBuffer does, but counts all that were reported. The
 * tests report through the context of a GatedTool run that is held open, then look at the recorded
 * events and at the job read back from the manager. Reports still count while a job is stopping,
 * but change nothing once it has ended.
 */
#include <gtest/gtest.h>

#include "SchedulerTestSupport.hpp"
#include "ToolJobScheduler/OutputTailBuffer.hpp"

namespace {

using namespace scheduler_test;
using kivo::kit_agent_tool::ToolExecutionOutputStream;
using kivo::kit_agent_tool::ToolExecutionProgress;
using kivo::provider_tool_manager::ToolOutputStream;
using kivo::tool_job_scheduler::OutputTailBuffer;

TEST(OutputTailBufferTest, KeepsTheLastBytesCutAtByteBoundaries) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string kept;
  };
  const std::string a40(40000, 'a'), b40(40000, 'b'), big = std::string(50000, 'x') + std::string(50000, 'y');
  // The default cap is 65536 bytes. One chunk of 100000 loses its first 34464 bytes, leaving 15536
  // 'x' and 50000 'y'. Two chunks of 40000 make 80000, so 14464 'a' go and 25536 stay before the
  // 40000 'b'.
  const std::vector<Case> cases{
      {"one chunk over the cap keeps its end", {big}, big.substr(100000 - 65536)},
      {"two chunks keep the end of the first and all of the second", {a40, b40}, a40.substr(40000 - 25536) + b40},
      {"an empty chunk changes nothing", {"abc", ""}, "abc"},
  };
  for (const auto& each : cases) {
    OutputTailBuffer tail;
    for (const auto& chunk : each.chunks) tail.append(chunk);
    EXPECT_EQ(tail.data(), each.kept) << each.name;
  }
  OutputTailBuffer cut(3);
  cut.append("a€b");  // '€' is three bytes: the cut leaves its last two
  // The literal is split because a hex escape takes every hex digit that follows: "\xACb" would be
  // read as one escape.
  EXPECT_EQ(cut.data(),
            "\x82\xAC"
            "b");
  // data() gives the raw bytes even where a character was cut; text() puts U+FFFD in place of the
  // broken part.
  EXPECT_TRUE(cut.text().starts_with("\uFFFD"));
  EXPECT_TRUE(cut.text().ends_with("b"));
}

struct ToolJobEventsTest : ::testing::Test, SchedulerFixture {
  std::shared_ptr<GatedTool> writer = addTool("write", ToolExecutionCapability::serialSideEffect);

  void report(GatedTool::Run& run, std::string chunk,
              ToolExecutionOutputStream stream = ToolExecutionOutputStream::stdout_) {
    // Awaited to its end, so a test can read the job straight after the report.
    auto reporting = run.context.reportOutput(stream, std::move(chunk));
    await(mainActor, std::move(reporting));
  }
  void progress(GatedTool::Run& run, ToolExecutionProgress value) {
    auto reporting = run.context.reportProgress(std::move(value));
    await(mainActor, std::move(reporting));
  }
};

TEST_F(ToolJobEventsTest, OutputAndProgressReachTheJobInOrder) {
  auto jobs = submit({call("1", "write")});
  auto& run = *writer->runs[0];
  EXPECT_EQ(run.context.jobID, jobs[0].id);
  EXPECT_EQ(run.context.conversationID, conversation);
  EXPECT_EQ(run.context.turnID, turn);
  report(run, "hello ");
  progress(run, {.message = "half", .completed = 1, .total = 2, .fraction = 0.5});
  report(run, "world", ToolExecutionOutputStream::stderr_);
  run.finish();
  mainActor.runUntilIdle();
  EXPECT_EQ(eventsOf(jobs[0].id), (Strings{"created", "started", "output", "progress", "output", "completed"}));
  // With a single job the positions in events match the list above: 2 and 4 are the outputs, 3 is
  // the progress.
  const auto* last = events[4].as<ToolJobEvent::Output>();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->stream, ToolOutputStream::stderr_);
  EXPECT_EQ(last->chunk, "world");
  EXPECT_EQ(last->snapshot.latestOutput, "hello world");  // the whole kept tail, not the chunk
  const auto* reported = events[3].as<ToolJobEvent::Progress>();
  ASSERT_TRUE(reported);
  EXPECT_EQ(reported->progress, (kivo::provider_tool_manager::ToolJobProgress{
                                    .message = "half", .completed = 1, .total = 2, .fraction = 0.5}));
  auto job = manager->job(jobs[0].id);
  // Both streams share one tail and one count: 6 bytes of "hello " on stdout and 5 of "world" on
  // stderr.
  EXPECT_EQ(job->outputByteCount, 11);
  EXPECT_EQ(job->latestProgress->message, "half");
}

TEST_F(ToolJobEventsTest, TheKeptOutputIsBoundedWhileTheCountIsNot) {
  auto jobs = submit({call("1", "write")});
  auto& run = *writer->runs[0];
  // 100000 bytes and the three of '€' make 100003. The tail holds the last 65536: 65533 'z' and
  // the whole '€'.
  report(run, std::string(100000, 'z') + "€");
  auto job = manager->job(jobs[0].id);
  EXPECT_EQ(job->outputByteCount, 100003);
  EXPECT_EQ(job->latestOutput.size(), 65536u);
  // 65535 new bytes leave room for one old byte, the last of '€'. Alone it is no character, so the
  // job shows U+FFFD, which itself takes three bytes in UTF-8; hence the substr of 3.
  report(run, std::string(65535, 'q'));
  EXPECT_EQ(manager->job(jobs[0].id)->latestOutput.substr(0, 3), "\uFFFD");  // the cut '€' at the front
}

TEST_F(ToolJobEventsTest, OutputCountsWhileStoppingAndNotAfterTheEnd) {
  auto jobs = submit({call("1", "write")});
  auto& run = *writer->runs[0];
  // The job is only cancelling until the tool ends, so what the tool reports meanwhile still
  // reaches it.
  manager->cancelJob(jobs[0].id);
  report(run, "still going");
  EXPECT_EQ(manager->job(jobs[0].id)->latestOutput, "still going");
  run.finish();
  mainActor.runUntilIdle();
  const auto eventCount = events.size();
  report(run, "late");
  progress(run, {.message = "late"});
  EXPECT_EQ(events.size(), eventCount);
  auto job = manager->job(jobs[0].id);
  EXPECT_EQ(job->latestOutput, "still going");
  EXPECT_EQ(job->outputByteCount, 11);
  // The progress event comes from the cancellation itself; the late progress report left no event.
  EXPECT_EQ(eventsOf(jobs[0].id), (Strings{"created", "started", "progress", "output", "cancelled"}));
}

TEST_F(ToolJobEventsTest, AnObserverEndsOnlyThroughItsHandle) {
  // The counters outlive the test body: the released observer stays registered.
  auto cancelledCalls = std::make_shared<int>(0), releasedCalls = std::make_shared<int>(0);
  auto cancelled = manager->addJobObserver([cancelledCalls](const ToolJobEvent&) { ++*cancelledCalls; });
  // Cancelled at once, so it adds nothing to releasedCalls; were it still registered, the count
  // below would be 4.
  manager->addJobObserver([releasedCalls](const ToolJobEvent&) { ++*releasedCalls; })->cancel();
  {
    // The handle goes out of scope without cancel(), which does not end the observation.
    auto released = manager->addJobObserver([releasedCalls](const ToolJobEvent&) { ++*releasedCalls; });
  }
  cancelled->cancel();
  // A second cancel() on the same handle has no further effect.
  cancelled->cancel();
  submit({call("1", "write")});
  EXPECT_EQ(*cancelledCalls, 0);
  EXPECT_EQ(*releasedCalls, 2);  // created, started: the released handle still observes
}

TEST_F(ToolJobEventsTest, ReportsOutliveTheManagerHarmlessly) {
  submit({call("1", "write")});
  // The run is held here so that its context can still be used after the manager is reset.
  auto run = writer->runs[0];
  observation->cancel();
  manager.reset();
  report(*run, "nobody listens");
  // Just created and started, both from before the observation was cancelled.
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
