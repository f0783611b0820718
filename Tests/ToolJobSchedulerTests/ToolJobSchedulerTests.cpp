/*
 * Exercises the scheduler through submissions, cancellations and queries, using gated tools that
 * stay running until a test ends them, so that passing states can be looked at. Within a turn,
 * read-only jobs run up to four at a time, while a write waits for earlier jobs and holds back
 * later ones; turns do not wait for one another. After ending a run, a test lets the main actor
 * run to idle before it checks the final status and which job started next. Loops submit under a
 * new random turn each round, since a repeated call id in the same turn would return the old job.
 */
#include <gtest/gtest.h>

#include "KitAgentTool/ToolErrors.hpp"
#include "KitShell/ShellError.hpp"
#include "SchedulerTestSupport.hpp"

namespace {

using namespace scheduler_test;
using kivo::provider_tool_manager::ToolExecutionPolicy;
using kivo::tool_job_scheduler::ToolExecutionOutcome;
using kivo::tool_job_scheduler::ToolExecutionRuntime;
using Capability = ToolExecutionCapability;

struct ToolJobSchedulerTest : ::testing::Test, SchedulerFixture {
  std::shared_ptr<GatedTool> reader = addTool("read", Capability::parallelReadOnly);
  std::shared_ptr<GatedTool> writer = addTool("write", Capability::serialSideEffect);

  // Asks the manager for each status as it is now; the ToolJob values passed in still hold the
  // status they had when submit returned them.
  std::vector<ToolJobStatus> statuses(const std::vector<ToolJob>& jobs) const {
    std::vector<ToolJobStatus> all;
    for (const auto& job : jobs) all.push_back(status(job.id));
    return all;
  }
};

constexpr auto queued = ToolJobStatus::queued;
constexpr auto running = ToolJobStatus::running;
constexpr auto completed = ToolJobStatus::completed;

TEST_F(ToolJobSchedulerTest, FiveReadOnlyCallsRunFourAtATime) {
  auto jobs = submit({call("1", "read"), call("2", "read"), call("3", "read"), call("4", "read"), call("5", "read")});
  EXPECT_EQ(jobs[0].status, running);  // a job that could start comes back running
  EXPECT_EQ(jobs[4].status, queued);
  EXPECT_EQ(reader->active(), 4u);
  // Ending the third run frees one of the four places. The fifth job takes it, so the active count
  // is 4 again.
  reader->runs[2]->finish();
  mainActor.runUntilIdle();
  EXPECT_EQ(statuses(jobs), (std::vector{running, running, completed, running, running}));
  EXPECT_EQ(reader->active(), 4u);
}

TEST_F(ToolJobSchedulerTest, AWriteWaitsForEarlierJobsAndHoldsBackLaterReads) {
  auto jobs = submit({call("1", "read"), call("2", "write"), call("3", "read")});
  // The last read stays queued although three places are free: starting it would let it overtake
  // the write submitted before it.
  EXPECT_EQ(statuses(jobs), (std::vector{running, queued, queued}));
  reader->runs[0]->finish();
  mainActor.runUntilIdle();
  EXPECT_EQ(statuses(jobs), (std::vector{completed, running, queued}));
  writer->runs[0]->finish();
  mainActor.runUntilIdle();
  EXPECT_EQ(statuses(jobs), (std::vector{completed, completed, running}));
}

TEST_F(ToolJobSchedulerTest, AnObserverThatCancelsDuringAStartKeepsTheLimits) {
  const auto turnA = UUID::random(), turnB = UUID::random();
  // In turn A only r1 runs: the write waits for it, and r2 to r6 wait behind the write. The first
  // run of the writer therefore belongs to w1 of turn B.
  auto a = submit({call("r1", "read"), call("w", "write"), call("r2", "read"), call("r3", "read"), call("r4", "read"),
                   call("r5", "read"), call("r6", "read")},
                  turnA);
  auto b = submit({call("w1", "write"), call("w2", "write")}, turnB);
  // The cancellation calls back into the manager from inside a Started event, while w2 is being
  // started. It opens turn A for its waiting reads, and the limit must hold on this path too.
  auto canceller = manager->addJobObserver([&](const ToolJobEvent& event) {
    if (const auto* started = event.as<ToolJobEvent::Started>(); started && started->job.id == b[1].id)
      manager->cancelJob(a[1].id);
  });
  writer->runs[0]->finish();  // w1 of turn B: its release starts w2, whose start cancels the write of turn A
  mainActor.runUntilIdle();
  EXPECT_EQ(status(b[1].id), running);
  EXPECT_EQ(status(a[1].id), ToolJobStatus::cancelled);
  EXPECT_EQ(reader->active(), 4u);
  // r1 was running already, so only r2, r3 and r4 fit beside it; r5 and r6 stay queued.
  EXPECT_EQ(statuses(a), (std::vector{running, ToolJobStatus::cancelled, running, running, running, queued, queued}));
  // Needed before the test returns: the callback refers to a and b on the stack, and dropping the
  // handle would leave it registered.
  canceller->cancel();
}

TEST_F(ToolJobSchedulerTest, ScopesNeverWaitForOneAnother) {
  // The same call id is used three times, and jobs without a turn form a scope of their own. So
  // there are three jobs, and three serial writes run at once.
  auto first = submit({call("1", "write")}, turn);
  auto second = submit({call("1", "write")}, UUID::random());
  auto withoutTurn = submit({call("1", "write")}, std::nullopt);
  EXPECT_NE(first[0].id, second[0].id);
  EXPECT_EQ(writer->active(), 3u);
}

TEST_F(ToolJobSchedulerTest, ACallIdGetsOneJobPerTurnWhateverItsStatus) {
  auto jobs = submit({call("1", "write"), call("2", "missing")});
  // Call "2" now names a tool that exists, yet the failed job comes back: the match goes by call
  // id, conversation and turn, not by tool or status.
  auto again = submit({call("1", "write"), call("2", "write")});
  EXPECT_EQ(again[0].id, jobs[0].id);
  EXPECT_EQ(again[1].id, jobs[1].id);
  EXPECT_EQ(again[1].status, ToolJobStatus::failed);
  EXPECT_EQ(writer->runs.size(), 1u);
  // Once the finished job is discarded, the same call makes a new job.
  writer->runs[0]->finish();
  mainActor.runUntilIdle();
  // Takes the id of the call, not of the job, and comes after the run has ended because it is for
  // finished jobs.
  manager->discardFinishedJob("1", conversation, turn);
  auto fresh = submit({call("1", "write")});
  EXPECT_NE(fresh[0].id, jobs[0].id);
  EXPECT_EQ(writer->runs.size(), 2u);
  EXPECT_FALSE(manager->job(jobs[0].id));
}

TEST_F(ToolJobSchedulerTest, CallsThatCannotRunFailAtSubmission) {
  struct Case {
    ToolCall call;
    std::string content;
    std::string errorMessage;
  };
  // "[1, 2]" is valid JSON but not an object, so it is refused. The result's content puts "Tool
  // execution failed: " before the error message, except for a missing tool, where the two are the
  // same.
  const std::vector<Case> cases{
      {call("a", "missing"), "Tool not found: missing", "Tool not found: missing"},
      {call("b", "write", "[1, 2]"), "Tool execution failed: Tool arguments must be a JSON object",
       "Tool arguments must be a JSON object"},
  };
  for (const auto& each : cases) {
    auto jobs = submit({call("ok", "read"), each.call}, UUID::random());
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].status, running);
    EXPECT_EQ(jobs[1].status, ToolJobStatus::failed);
    EXPECT_EQ(jobs[1].errorMessage, each.errorMessage);
    // No start time and no started event: the job goes from created to failed inside submitJobs,
    // while the valid call beside it runs.
    EXPECT_FALSE(jobs[1].startedAt);
    // this-> is needed because the new variable has the helper's name; without it, the name would
    // mean the variable inside its own initializer.
    auto result = this->result(jobs[1].id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->content, each.content);
    EXPECT_TRUE(result->isError);
    EXPECT_EQ(eventsOf(jobs[1].id), (Strings{"created", "failed"}));
  }
  EXPECT_TRUE(writer->runs.empty());
}

TEST_F(ToolJobSchedulerTest, OnlyAutoExecuteSchedules) {
  // Under these policies a call gives no job at all, not even a blocked or waiting one, and
  // observers hear nothing.
  for (auto policy : {ToolExecutionPolicy::blockAll, ToolExecutionPolicy::requireApprovalForHighRisk})
    EXPECT_TRUE(manager->submitJobs({call("1", "write")}, policy, conversation, turn, lookup()).empty());
  EXPECT_TRUE(manager->jobsForConversation(conversation).empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(ToolJobSchedulerTest, ACompletedResultIsStampedAndKeptOtherwise) {
  auto jobs = submit({call("1", "write")});
  const auto before = kivo::platform::foundation::Date::now();
  // The gate is resumed directly to hand over a whole result. Its executedAt of 1970 is replaced
  // by a current time and a duration is added, while the content and both flags are kept.
  writer->runs[0]->gate->resume(
      ToolCallResult{.content = "answer",
                     .isError = true,
                     .executedAt = kivo::platform::foundation::Date::fromTimeIntervalSince1970(0),
                     .awaitingUserResponse = true});
  mainActor.runUntilIdle();
  auto result = this->result(jobs[0].id);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->content, "answer");
  EXPECT_TRUE(result->isError);
  EXPECT_TRUE(result->awaitingUserResponse);
  EXPECT_GE(result->executedAt, before);
  ASSERT_TRUE(result->duration);
  EXPECT_GE(*result->duration, 0.0);
  // isError does not make the job fail: the tool returned a result, so the job is completed and
  // has no error message.
  EXPECT_EQ(status(jobs[0].id), completed);
  EXPECT_FALSE(manager->job(jobs[0].id)->errorMessage);
}

TEST_F(ToolJobSchedulerTest, ThrownErrorsBecomeFinalStatuses) {
  struct Case {
    std::function<void(GatedTool::Run&)> end;
    ToolJobStatus status;
    std::string content;
    std::string errorMessage;
  };
  // The kind of exception decides the status: a shell timeout gives timedOut and its own opening
  // words, while others give failed. In each case the error message is the exception's text alone,
  // with the 120 seconds written as 120.0s.
  const std::vector<Case> cases{
      {[](GatedTool::Run& run) { run.fail(std::runtime_error("disk full")); }, ToolJobStatus::failed,
       "Tool execution failed: disk full", "disk full"},
      {[](GatedTool::Run& run) { run.fail(kivo::kit_shell::ShellError::timeout("/bin/zsh -lc sleep", 120)); },
       ToolJobStatus::timedOut, "Tool execution timed out: Command '/bin/zsh -lc sleep' timed out after 120.0s",
       "Command '/bin/zsh -lc sleep' timed out after 120.0s"},
      {[](GatedTool::Run& run) { run.fail(kivo::kit_agent_tool::ToolExecutionError::executionFailed("write", "no")); },
       ToolJobStatus::failed, "Tool execution failed: Failed to execute 'write': no", "Failed to execute 'write': no"},
  };
  for (const auto& each : cases) {
    auto jobs = submit({call("1", "write")}, UUID::random());
    each.end(*writer->runs.back());
    mainActor.runUntilIdle();
    auto job = manager->job(jobs[0].id);
    EXPECT_EQ(job->status, each.status);
    EXPECT_EQ(job->errorMessage, each.errorMessage);
    auto result = this->result(jobs[0].id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->content, each.content);
    EXPECT_TRUE(result->isError);
    // A duration is set for a result the tool returned, not for one made from an exception.
    EXPECT_FALSE(result->duration);
  }
}

TEST_F(ToolJobSchedulerTest, CancellingAQueuedJobEndsItAtOnceAndLetsTheNextStart) {
  auto jobs = submit({call("1", "write"), call("2", "write"), call("3", "write")});
  // Only the first write is running, so this job is still queued. It has no tool to wait for and
  // is cancelled before the main actor runs again.
  manager->cancelJob(jobs[1].id);
  EXPECT_EQ(status(jobs[1].id), ToolJobStatus::cancelled);
  EXPECT_EQ(manager->job(jobs[1].id)->errorMessage, "Tool execution cancelled.");
  EXPECT_EQ(result(jobs[1].id)->content, "Tool execution cancelled.");
  EXPECT_EQ(eventsOf(jobs[1].id), (Strings{"created", "cancelled"}));
  writer->runs[0]->finish();
  mainActor.runUntilIdle();
  EXPECT_EQ(status(jobs[2].id), running);
  EXPECT_EQ(writer->runs.size(), 2u);  // the cancelled job never ran
}

TEST_F(ToolJobSchedulerTest, ARunningJobEndsCancelledWhateverTheToolDoesAfterwards) {
  struct Case {
    bool honoursCancellation;
    std::function<void(GatedTool::Run&)> end;  // none: the tool stops by itself
  };
  // The tool returns a result, throws a timeout, or stops by itself when cancelled. None of this
  // shows in the end: once cancelling, the job can only become cancelled, with the same fixed
  // text.
  const std::vector<Case> cases{
      {false, [](GatedTool::Run& run) { run.finish("finished anyway"); }},
      {false, [](GatedTool::Run& run) { run.fail(kivo::kit_shell::ShellError::timeout("sleep", 1)); }},
      {true, nullptr},
  };
  for (const auto& each : cases) {
    writer->honoursCancellation = each.honoursCancellation;
    auto jobs = submit({call("1", "write"), call("2", "write")}, UUID::random());
    const auto& id = jobs[0].id;
    manager->cancelJob(id);
    EXPECT_EQ(status(id), ToolJobStatus::cancelling);
    // The progress message says that the job is being stopped; the cancellation sends it as the
    // one progress event listed below.
    EXPECT_EQ(manager->job(id)->latestProgress->message, "正在停止…");
    mainActor.runUntilIdle();
    // The last run is still the cancelled job's, because the second write cannot start while the
    // first is only cancelling.
    if (each.end) each.end(*writer->runs[writer->runs.size() - 1]);
    mainActor.runUntilIdle();
    EXPECT_EQ(status(id), ToolJobStatus::cancelled);
    EXPECT_EQ(result(id)->content, "Tool execution cancelled.");
    EXPECT_EQ(manager->job(id)->errorMessage, "Tool execution cancelled.");
    EXPECT_EQ(eventsOf(id), (Strings{"created", "started", "progress", "cancelled"}));
    EXPECT_EQ(status(jobs[1].id), running);
    // By now the last run is the second write's. Ending it leaves nothing running for the next
    // round.
    writer->runs.back()->finish();
    mainActor.runUntilIdle();
  }
}

TEST_F(ToolJobSchedulerTest, CancellingByTurnOrConversationReachesOnlyTheirJobs) {
  const auto otherTurn = UUID::random();
  auto inTurn = submit({call("1", "write"), call("2", "write")}, turn);
  auto elsewhere = submit({call("1", "write")}, otherTurn);
  auto noTurn = submit({call("1", "write")}, std::nullopt);
  // The queued job ends at once, the running one has to wait for its tool. A job of the same
  // conversation without a turn is not touched.
  manager->cancelJobsForTurn(turn);
  EXPECT_EQ(status(inTurn[1].id), ToolJobStatus::cancelled);
  EXPECT_EQ(status(inTurn[0].id), ToolJobStatus::cancelling);
  EXPECT_EQ(status(elsewhere[0].id), running);
  EXPECT_EQ(status(noTurn[0].id), running);
  // Cancelling by conversation reaches every turn in it, and the jobs that have none.
  manager->cancelJobsForConversation(conversation);
  EXPECT_EQ(status(elsewhere[0].id), ToolJobStatus::cancelling);
  EXPECT_EQ(status(noTurn[0].id), ToolJobStatus::cancelling);
}

TEST_F(ToolJobSchedulerTest, AJobSubmittedForACancelledTurnEndsCancelledWithoutStarting) {
  auto before = submit({call("1", "write")}, turn);
  manager->cancelJobsForTurn(turn);
  // The manager remembers that the turn was cancelled, so jobs that arrive later are created and
  // cancelled at once. This holds for the read as well as for the write.
  auto after = submit({call("2", "write"), call("3", "read")}, turn);
  EXPECT_EQ(statuses(after), (std::vector{ToolJobStatus::cancelled, ToolJobStatus::cancelled}));
  EXPECT_EQ(result(after[0].id)->content, "Tool execution cancelled.");
  EXPECT_EQ(eventsOf(after[0].id), (Strings{"created", "cancelled"}));
  EXPECT_EQ(writer->runs.size(), 1u);  // only the job started before the cancellation
  EXPECT_TRUE(reader->runs.empty());
  // Other turns go on as before.
  auto other = submit({call("2", "write")}, UUID::random());
  EXPECT_EQ(status(other[0].id), running);
  EXPECT_EQ(status(before[0].id), ToolJobStatus::cancelling);
}

TEST_F(ToolJobSchedulerTest, AResultPastTheBoundIsReplacedByAnError) {
  const std::size_t bound = kivo::kit_agent_tool::ToolCallResult::maximumContentBytes;
  auto jobs = submit({call("1", "read"), call("2", "read")});
  // The bound itself is still allowed: a result of exactly that size is kept whole, and one byte
  // more has it replaced.
  reader->runs[0]->finish(std::string(bound, 'a'));
  reader->runs[1]->finish(std::string(bound + 1, 'b'));
  mainActor.runUntilIdle();
  EXPECT_EQ(result(jobs[0].id)->content.size(), bound);
  const auto oversized = result(jobs[1].id);
  ASSERT_TRUE(oversized);
  EXPECT_TRUE(oversized->isError);
  EXPECT_EQ(oversized->content, kivo::kit_agent_tool::ToolCallResult::oversizedContentResult(bound + 1).content);
  // The replacement names the size of the real content, bound + 1, so the reader learns how much
  // was dropped.
  EXPECT_NE(oversized->content.find(std::to_string(bound + 1) + " bytes"), std::string::npos);
  // The job still counts as completed, since the tool did finish; only its result became an error.
  EXPECT_EQ(status(jobs[1].id), completed);
}

TEST_F(ToolJobSchedulerTest, EveryWaiterGetsTheResultAfterTheTerminalEvent) {
  auto jobs = submit({call("1", "write")});
  std::vector<std::string> order;
  auto observer = manager->addJobObserver([&](const ToolJobEvent& event) {
    if (event.as<ToolJobEvent::Completed>()) order.push_back("event");
  });
  // The coroutine uses its captures by reference after it resumes, so the lambda and the locals
  // must outlive both waiters. They do, as both end inside the second runUntilIdle below.
  auto wait = [&]() -> Task<void> {
    auto waiting = manager->waitForResult(jobs[0].id);
    auto result = co_await std::move(waiting);
    order.push_back(result ? result->content : "none");
  };
  auto first = kivo::platform::async::spawn(wait);
  auto second = kivo::platform::async::spawn(wait);
  mainActor.runUntilIdle();
  // While the tool is held, neither waiter has been answered.
  EXPECT_TRUE(order.empty());
  writer->runs[0]->finish("shared");
  mainActor.runUntilIdle();
  EXPECT_EQ(order, (Strings{"event", "shared", "shared"}));
  EXPECT_EQ(result(jobs[0].id)->content, "shared");  // at once once finished
  // An id that no job has gives an empty answer instead of a wait without end.
  EXPECT_FALSE(result("unknown"));
}

// Replaces only outcome(), so start() is the inherited one and tools really run; what they produce
// never reaches the manager.
struct LosingRuntime final : ToolExecutionRuntime {
  kivo::platform::async::Task<std::optional<ToolExecutionOutcome>> outcome(std::string) override {
    co_return std::nullopt;
  }
};

TEST(ToolJobSchedulerWithoutOutcome, AJobWhoseTaskYieldsNoOutcomeFails) {
  ScopedMainActor mainActor;
  auto manager = ToolExecutionManager::make(std::make_shared<LosingRuntime>());
  auto tool = std::make_shared<GatedTool>("write", Capability::serialSideEffect);
  auto lookup = [&](const std::string&) -> kivo::kit_agent_tool::SuperAgentToolPtr { return tool; };
  auto jobs = manager->submitJobs({call("1", "write"), call("2", "write")}, ToolExecutionPolicy::autoExecute,
                                  UUID::random(), std::nullopt, lookup);
  mainActor.runUntilIdle();
  auto result = await(mainActor, manager->waitForResult(jobs[0].id));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->content, "Tool execution failed: The tool's task ended without an outcome.");
  EXPECT_EQ(manager->job(jobs[0].id)->status, ToolJobStatus::failed);
  // The second write could start only after the first had failed, and then lost its outcome in the
  // same way.
  EXPECT_EQ(manager->job(jobs[1].id)->status, ToolJobStatus::failed);  // the next job was released
  // Just the outcomes were lost: the runs themselves still wait at their gates. Ending them lets
  // their coroutines finish while the tool and the main actor exist.
  for (const auto& run : tool->runs) run->finish();
  mainActor.runUntilIdle();
}

TEST_F(ToolJobSchedulerTest, JobQueriesOrderByCreation) {
  auto jobs = submit({call("1", "write"), call("2", "write")});
  auto noTurn = submit({call("3", "write")}, std::nullopt);
  auto inTurn = manager->jobsForTurn(turn);
  ASSERT_EQ(inTurn.size(), 2u);
  EXPECT_EQ(inTurn[0].id, jobs[0].id);
  EXPECT_EQ(inTurn[1].id, jobs[1].id);
  EXPECT_EQ(manager->jobsForConversation(conversation).size(), 3u);
  // A lookup by call id needs the exact turn: "3" was submitted without one, so it is found with
  // nullopt and not under the fixture's turn.
  EXPECT_EQ(manager->job("3", conversation, std::nullopt)->id, noTurn[0].id);
  EXPECT_FALSE(manager->job("3", conversation, turn));
  EXPECT_FALSE(manager->job("nothing"));
}

// A long-running server finishes jobs without end: only the newest finished ones stay in memory,
// and a job still running stays however many finish after it.
TEST_F(ToolJobSchedulerTest, OnlyTheNewestFinishedJobsStayInMemory) {
  const auto kept = ToolExecutionManager::keptFinishedJobs;
  const auto otherTurn = UUID::random();
  // Held in a turn of its own, because a running write in the same turn would keep the reads below
  // from starting.
  auto held = submit({call("held", "write")}, otherTurn);
  std::vector<std::string> ids;
  // Indices 0 to kept + 2 finish, three more than are kept. So 0, 1 and 2 leave, and 3 is the
  // oldest that remains.
  for (std::size_t i = 0; i < kept + 3; ++i) {
    auto jobs = submit({call("c" + std::to_string(i), "read")});
    reader->runs.back()->finish("result " + std::to_string(i));
    mainActor.runUntilIdle();
    ids.push_back(jobs[0].id);
  }
  // The held job is in another turn and still unfinished, so it does not count here.
  EXPECT_EQ(manager->jobsForTurn(turn).size(), kept);
  EXPECT_FALSE(manager->job(ids[0]));
  EXPECT_FALSE(manager->job("c0", conversation, turn));
  EXPECT_FALSE(result(ids[2]));  // gone from memory, and there is no store to read it from
  EXPECT_EQ(status(ids[3]), completed);
  EXPECT_EQ(result(ids.back())->content, "result " + std::to_string(kept + 2));
  EXPECT_EQ(status(held[0].id), running);
  writer->runs[0]->finish("held result");
  mainActor.runUntilIdle();
  EXPECT_EQ(result(held[0].id)->content, "held result");
  // Now finished, the held job counts as one of the kept ones, and an older one had to leave for
  // it: the whole conversation has kept jobs, not kept + 1.
  EXPECT_EQ(manager->jobsForConversation(conversation).size(), kept);
}

}  // namespace
