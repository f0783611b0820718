/*
 * Puts a manager over a real record store, ends it, and starts another over the same directory to
 * see which jobs come back. Finished jobs return together in one Restored event, while unfinished
 * ones are failed with a fixed text and not run again. Results missing from memory are read from
 * the store. The main actor runs to idle after a store is set, so that the restoring is over
 * before a test looks. One test skips the store and gives records straight to restore().
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ProviderToolManager/ToolJobRecordStore.hpp"
#include "SchedulerTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using namespace scheduler_test;
using kivo::provider_tool_manager::ToolJobRecord;
using kivo::provider_tool_manager::ToolJobRecordStore;
using kivo::tool_job_scheduler::ToolExecutionManager;

// Says that the tool process could not be recovered after the app restarted and was not retried
// automatically. It must match the manager's wording exactly, as it is compared with both the
// error message and the result's content.
const std::string restartText = "工具进程在应用重启后无法恢复，未自动重试。";

// A first run of the server writes its jobs into a real store file; a second run over the same
// file brings them back.
struct ToolJobRecordsTest : ::testing::Test, SchedulerFixture {
  // Both managers build their store from this one path, which is how the second finds the records
  // of the first.
  std::filesystem::path directory = kivo::test::makeTempDirectory("tool-job-records") / "tool-manager";
  std::shared_ptr<GatedTool> writer = addTool("write", ToolExecutionCapability::serialSideEffect);
  std::shared_ptr<GatedTool> reader = addTool("read", ToolExecutionCapability::parallelReadOnly);

  ToolJobRecordsTest() {
    // The store is set before a test submits anything, so jobs have records from their creation
    // on.
    manager->setJobRecordStore(ToolJobRecordStore::make(directory));
    mainActor.runUntilIdle();
  }

  void finish(GatedTool::Run& run, std::string content) {
    run.finish(std::move(content));
    mainActor.runUntilIdle();
  }

  // Ends the first run and starts the second over the same file.
  void restart() {
    // The order matters. The old manager is shut down first, so that it writes no more to the
    // directory. Its observation is cancelled by hand, because dropping the handle would not end
    // it. The new observer is added before the store is set; otherwise it would miss the events
    // that the restoring sends.
    manager->shutdown();
    observation->cancel();
    manager = ToolExecutionManager::make();
    events.clear();
    observation = manager->addJobObserver([this](const ToolJobEvent& event) { events.push_back(event); });
    manager->setJobRecordStore(ToolJobRecordStore::make(directory));
    mainActor.runUntilIdle();
  }

  // Reads the record from the store itself, past the jobs in the manager's memory, so a test can
  // tell the two apart.
  std::optional<ToolJobRecord> stored(const std::string& id) {
    return await(mainActor, manager->jobRecordStore()->record(id));
  }
};

TEST_F(ToolJobRecordsTest, ARestartBringsFinishedJobsBackAndFailsUnfinishedOnes) {
  auto first = submit({call("1", "write")});
  auto& run = *writer->runs[0];
  for (const char* chunk : {"a", "b", "c"}) {
    auto reporting = run.context.reportOutput(kivo::kit_agent_tool::ToolExecutionOutputStream::stdout_, chunk);
    await(mainActor, std::move(reporting));
  }
  finish(run, "first result");
  auto second = submit({call("2", "write")});
  finish(*writer->runs[1], "second result");
  auto unfinished = submit({call("3", "write"), call("4", "write")});  // running, queued

  restart();

  // Two events, created and failed, for each of the two unfinished jobs, then one Restored event
  // for both finished jobs: 2 + 2 + 1.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(kindOf(events[0]), "created");
  EXPECT_EQ(kindOf(events[1]), "failed");
  EXPECT_EQ(jobOf(events[1]).id, unfinished[0].id);
  EXPECT_EQ(jobOf(events[3]).id, unfinished[1].id);
  const auto* restored = events[4].as<ToolJobEvent::Restored>();
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->jobs.size(), 2u);
  EXPECT_EQ(restored->jobs[0].id, first[0].id);  // oldest first
  EXPECT_EQ(restored->jobs[1].id, second[0].id);

  auto finished = *manager->job(first[0].id);
  EXPECT_EQ(finished.status, ToolJobStatus::completed);
  // The three chunks come back as one text with their byte count, although the output events
  // themselves are not sent again.
  EXPECT_EQ(finished.latestOutput, "abc");
  EXPECT_EQ(finished.outputByteCount, 3);
  EXPECT_EQ(result(first[0].id)->content, "first result");  // read back from the store
  for (const auto& job : unfinished) {
    EXPECT_EQ(manager->job(job.id)->status, ToolJobStatus::failed);
    EXPECT_EQ(manager->job(job.id)->errorMessage, restartText);
    EXPECT_EQ(result(job.id)->content, restartText);
    EXPECT_TRUE(result(job.id)->isError);
  }
  manager->shutdown();
  // The failure was also written back, so the record no longer says that the job is running or
  // queued.
  auto record = stored(unfinished[0].id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, ToolJobStatus::failed);
  EXPECT_EQ(record->errorMessage, restartText);
  EXPECT_EQ(writer->runs.size(), 3u);  // nothing ran again

  // A restored call is not run again when it is submitted once more.
  auto again = manager->submitJobs({call("1", "write")}, kivo::provider_tool_manager::ToolExecutionPolicy::autoExecute,
                                   conversation, turn, lookup());
  EXPECT_TRUE(again.empty());  // shut down
}

TEST_F(ToolJobRecordsTest, OnlyUnfinishedJobsGiveNoRestoredEvent) {
  // A read-only job is failed after a restart just like a write; it is not run again either.
  submit({call("1", "read")});
  restart();
  EXPECT_EQ(eventsOf(jobOf(events.at(0)).id), (Strings{"created", "failed"}));
  // With no finished job there is no Restored event at all, rather than one with an empty list.
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(ToolJobRecordsTest, AfterShutdownNothingIsWrittenWhileRunningJobsStillEnd) {
  auto jobs = submit({call("1", "write")});
  // Cancelled before the shutdown, so the record still gets the cancelling status and the request.
  // The tool ends only after the shutdown: memory moves on to cancelled, while the record stays at
  // cancelling.
  manager->cancelJob(jobs[0].id);
  manager->shutdown();
  EXPECT_TRUE(manager->isShuttingDown());
  EXPECT_TRUE(manager
                  ->submitJobs({call("2", "write")}, kivo::provider_tool_manager::ToolExecutionPolicy::autoExecute,
                               conversation, turn, lookup())
                  .empty());
  finish(*writer->runs[0], "late");
  EXPECT_EQ(status(jobs[0].id), ToolJobStatus::cancelled);
  auto record = stored(jobs[0].id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, ToolJobStatus::cancelling);
  EXPECT_TRUE(record->cancelRequested);
  EXPECT_EQ(record->toolCallID, "1");
  // The call was made without arguments, which stands in the record as the hash of "{}".
  EXPECT_EQ(record->argumentsHash, ToolJobRecord::argumentsHashFor("{}"));
}

TEST(ToolJobRestoreTest, ARecordWithoutACallIdRestoresUnderTheJobId) {
  ScopedMainActor mainActor;
  auto manager = ToolExecutionManager::make();
  const auto conversation = UUID::random();
  // One time for both records, so that creation time cannot decide their order.
  const auto when = kivo::platform::foundation::Date::fromTimeIntervalSinceReferenceDate(1000);
  auto record = [&](std::string id) {
    return ToolJobRecord{.id = std::move(id),
                         .conversationID = conversation,
                         .toolName = "write",
                         .argumentsJSON = "{}",
                         .status = ToolJobStatus::completed,
                         .createdAt = when,
                         .updatedAt = when,
                         .completedAt = when};
  };
  // Neither record sets a toolCallID or a turn. "b-job" is given first on purpose of the check
  // below: keeping the order of the input would fail it.
  manager->restore({record("b-job"), record("a-job")});
  auto job = manager->job("b-job", conversation, std::nullopt);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->toolCall.id, "b-job");
  auto jobs = manager->jobsForConversation(conversation);  // equal times: by id
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, "a-job");
  // A call of a restored job gets that job back and never runs.
  auto tool = std::make_shared<GatedTool>("write", ToolExecutionCapability::serialSideEffect);
  auto lookup = [&](const std::string&) -> kivo::kit_agent_tool::SuperAgentToolPtr { return tool; };
  // The call id, the conversation and the absent turn together match the restored job, so
  // submitJobs returns it without starting the tool.
  auto again =
      manager->submitJobs({call("b-job", "write")}, kivo::provider_tool_manager::ToolExecutionPolicy::autoExecute,
                          conversation, std::nullopt, lookup);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].id, "b-job");
  EXPECT_TRUE(tool->runs.empty());
  EXPECT_FALSE(await(mainActor, manager->waitForResult("b-job")));  // no result, no store
}

// A finished job that left memory for newer ones is still answered from its record.
TEST_F(ToolJobRecordsTest, AFinishedJobPastTheKeptOnesIsAnsweredFromTheStore) {
  auto first = submit({call("first", "read")});
  finish(*reader->runs[0], "first result");
  // With the first job this makes keptFinishedJobs + 1 finished ones, just enough to push out the
  // oldest.
  for (std::size_t i = 0; i < ToolExecutionManager::keptFinishedJobs; ++i) {
    submit({call("c" + std::to_string(i), "read")});
    // Ending each job before the next is submitted makes back() the run of the job just started.
    finish(*reader->runs.back(), "later");
  }
  EXPECT_FALSE(manager->job(first[0].id));
  const auto answer = await(mainActor, manager->waitForResult(first[0].id));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->content, "first result");
}

}  // namespace
