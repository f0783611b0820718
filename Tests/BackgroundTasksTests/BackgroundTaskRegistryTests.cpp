/*
 * Checks the background task registry from three sides: the records its calls return, the events
 * an observer logs, and the files under its root directory. Some tests adopt real shell processes
 * started by the shared launch helper, while others drive tasks by hand with beginTask,
 * appendOutput and finish, which need no process. Since output and exits arrive outside the test's
 * own calls, the process tests wait on latches before they read a record. Persistence is tested by
 * building a second registry over a directory that already holds a file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "BackgroundTasksTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::background_tasks {
namespace {

namespace fs = std::filesystem;
using background_tasks_test::await;
using background_tasks_test::contentsOf;
using background_tasks_test::EventLog;
using background_tasks_test::hasEnded;
using background_tasks_test::launch;
using background_tasks_test::LaunchedProcess;
using platform::foundation::Date;
using platform::foundation::UUID;
using Kind = BackgroundTaskEvent::Kind;

// GoogleTest builds a new fixture for each test, so records and events do not carry over. Members
// initialise in declaration order: `root` has to stay above `registry`, which is made from it.
class BackgroundTaskRegistryTest : public ::testing::Test {
 protected:
  platform::async::ScopedMainActor main;
  fs::path root = test::makeTempDirectory("registry");
  std::shared_ptr<BackgroundTaskRegistry> registry = BackgroundTaskRegistry::make(root);
  std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
  UUID conversation = UUID::random();

  void SetUp() override {
    // The observer captures its own shared pointer and not `this`, so the log lives as long as the
    // observer does. Awaiting the registration here means that the first started event of a test
    // is already logged.
    auto log = events;
    await(main, registry->addObserver([log](const BackgroundTaskEvent& event) { log->add(event); }));
  }

  BackgroundTaskRecord adopt(LaunchedProcess& process, const std::string& command,
                             std::optional<UUID> conversationID = std::nullopt) {
    // The id is made before the adoption and handed in, and without an explicit conversation the
    // task belongs to the fixture's own.
    return await(main, registry->adoptProcess(registry->makeTaskID(), conversationID.value_or(conversation), command,
                                              process.handle, process.sink));
  }

  std::optional<BackgroundTaskRecord> recordOf(const std::string& id) { return await(main, registry->record(id)); }

  // Keeps arrival order, so a test can compare the whole sequence for one task even when the log
  // also holds events of others.
  std::vector<Kind> eventKinds(const std::string& id) {
    std::vector<Kind> kinds;
    for (const auto& event : events->events()) {
      if (event.record.id == id) kinds.push_back(event.kind);
    }
    return kinds;
  }
};

TEST_F(BackgroundTaskRegistryTest, AnAdoptedProcessEndsAsCompletedOrFailedWithItsCodeAndItsOutputFile) {
  struct Case {
    int exitCode;
    BackgroundTaskStatus status;
  };
  for (const Case& c : {Case{0, BackgroundTaskStatus::completed}, Case{3, BackgroundTaskStatus::failed}}) {
    SCOPED_TRACE(c.exitCode);
    // The log is shared by both cases, so each waits for two events more than it found: the first
    // for 2, the second for 4.
    const std::size_t before = events->events().size();
    // The `read` meets end of file at once and the script carries on, so neither case can hang on
    // input. One line goes to stdout and one to stderr to show that both streams reach the same
    // output file in order.
    const std::string command =
        "echo before; read -r _ < /dev/null; echo after >&2; exit " + std::to_string(c.exitCode);
    auto process = launch(main, command);
    // Taken from the handle before the adoption: the record has to carry the time the process
    // started, not the time it was adopted.
    const auto startedAt = Date::fromTimePoint(process.handle.startedAt);
    const auto record = adopt(process, command);

    // A UUID in text form has 32 hex digits and 4 hyphens. Parsing and printing it again must give
    // the same text, which also fixes the letter case.
    EXPECT_EQ(record.id.size(), 36u);
    EXPECT_EQ(UUID::parse(record.id)->uuidString(), record.id);
    EXPECT_EQ(record.outputPath, (root / "background-tasks" / (record.id + ".log")).string());
    EXPECT_EQ(record.processIdentifier, process.handle.processIdentifier);
    EXPECT_EQ(record.startedAt, startedAt);
    EXPECT_EQ(record.status, BackgroundTaskStatus::running);

    ASSERT_TRUE(process.exited->wait());
    // The exit latch says nothing about event delivery, so the log needs its own wait before its
    // last entry can be taken as this task's finished event.
    ASSERT_TRUE(events->waitForCount(before + 2));
    const auto finished = recordOf(record.id);
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->status, c.status);
    EXPECT_EQ(finished->exitCode, c.exitCode);
    ASSERT_TRUE(finished->finishedAt.has_value());
    EXPECT_EQ(eventKinds(record.id), (std::vector<Kind>{Kind::started, Kind::finished}));
    EXPECT_EQ(events->events().back().record, *finished);
    EXPECT_EQ(contentsOf(record.outputPath), "before\nafter\n");
    // "after\n" is exactly 6 bytes, so the limit cuts off all of "before\n" and nothing else.
    EXPECT_EQ(await(main, registry->outputTail(record.id, 6)), "after\n");
    EXPECT_TRUE(hasEnded(record.processIdentifier));
  }
}

TEST_F(BackgroundTaskRegistryTest, StoppingEndsTheWholeProcessGroupAndIsReportedOnce) {
  // The shell prints the id of its background sleep and then stays alive in a second sleep, so
  // there are two generations to stop.
  const std::string command = "sleep 100 & echo $!; sleep 100";
  auto process = launch(main, command);
  const auto record = adopt(process, command);
  // Without this wait the output file could still be empty, and std::stoi throws on text without a
  // number.
  ASSERT_TRUE(process.firstOutput->wait());
  const pid_t grandchild = std::stoi(contentsOf(record.outputPath));

  EXPECT_TRUE(await(main, registry->stop(record.id)));
  auto stopped = recordOf(record.id);
  ASSERT_TRUE(stopped.has_value());
  // The record is already final when stop returns, before the process's exit has been waited for.
  // A stopped task has no exit code, even though its process ends with some status.
  EXPECT_EQ(stopped->status, BackgroundTaskStatus::stopped);
  EXPECT_EQ(stopped->exitCode, std::nullopt);
  EXPECT_TRUE(stopped->finishedAt.has_value());

  ASSERT_TRUE(process.exited->wait());
  EXPECT_EQ(recordOf(record.id), stopped);  // the later exit changes nothing
  // Only a running task can be stopped, so the second call returns false and sends no event. A
  // stop is reported with the same finished kind as an ordinary end.
  EXPECT_FALSE(await(main, registry->stop(record.id)));
  EXPECT_EQ(eventKinds(record.id), (std::vector<Kind>{Kind::started, Kind::finished}));
  EXPECT_TRUE(hasEnded(record.processIdentifier));
  // The shell's end would not prove this one: the sleep is a process of its own and could outlive
  // its parent.
  EXPECT_TRUE(hasEnded(grandchild));
}

TEST_F(BackgroundTaskRegistryTest, StopAllCountsTheRunningTasksOfAConversationAndTheShutdownStopsTheRest) {
  const UUID other = UUID::random();
  auto first = launch(main, "sleep 100");
  auto second = launch(main, "sleep 100");
  // Ignores SIGTERM, and its handle would wait long before SIGKILL.
  auto stubborn = launch(main, "trap '' TERM; sleep 100 & echo $!; sleep 100", 1000.0);
  auto quick = launch(main, "exit 0");
  // `first` and `quick` belong to the fixture's conversation, `second` and `stubborn` to the other
  // one.
  const auto firstRecord = adopt(first, "sleep 100");
  const auto secondRecord = adopt(second, "sleep 100", other);
  const auto stubbornRecord = adopt(stubborn, "stubborn", other);
  const auto quickRecord = adopt(quick, "exit 0");
  ASSERT_TRUE(quick.exited->wait());
  EXPECT_EQ(recordOf(quickRecord.id)->status, BackgroundTaskStatus::completed);
  // The script sets its trap before it echoes, so the first output proves that SIGTERM is already
  // being ignored when the stopping begins.
  ASSERT_TRUE(stubborn.firstOutput->wait());
  const pid_t stubbornChild = std::stoi(contentsOf(stubbornRecord.outputPath));

  // Only `first` counts: `quick` is in the same conversation but has already completed.
  EXPECT_EQ(await(main, registry->stopAll(conversation)), 1u);
  EXPECT_EQ(recordOf(firstRecord.id)->status, BackgroundTaskStatus::stopped);
  EXPECT_EQ(recordOf(secondRecord.id)->status, BackgroundTaskStatus::running);

  // The shutdown drain blocks the main thread and calls the registry from there; it returns once
  // nothing of the stopped tasks is left.
  EXPECT_EQ(registry->stopAllRunningBlocking(std::chrono::milliseconds(300)), 2u);
  // The handle's own grace period is 1000 s while hasEnded gives up after 30 s, so this passes
  // only if the drain ends the group by its own, shorter limit.
  EXPECT_TRUE(hasEnded(stubbornChild));
  EXPECT_EQ(recordOf(secondRecord.id)->status, BackgroundTaskStatus::stopped);
  EXPECT_EQ(recordOf(stubbornRecord.id)->status, BackgroundTaskStatus::stopped);
  EXPECT_EQ(await(main, registry->stopAllRunning()), 0u);
  for (auto* process : {&first, &second, &stubborn}) {
    ASSERT_TRUE(process->exited->wait());
    EXPECT_TRUE(hasEnded(process->handle.processIdentifier));
  }
}

TEST_F(BackgroundTaskRegistryTest, QueriesSortByStartAndUnknownIdsChangeNothing) {
  // The ids run against the start order: sorting by id would put A-TASK first, sorting by start
  // puts B-TASK first.
  const auto early = await(main, registry->beginTask("B-TASK", conversation, "run_subagent:one"));
  const auto late = await(main, registry->beginTask("A-TASK", conversation, "run_subagent:two"));
  const auto foreign = await(main, registry->beginTask("C-TASK", UUID::random(), "three"));
  // Zero stands for a task that has no process.
  EXPECT_EQ(early.processIdentifier, 0);
  // Two starts may fall on the same clock reading, so equal times are allowed.
  EXPECT_LE(early.startedAt, late.startedAt);

  const auto mine = await(main, registry->records(conversation));
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].id, "B-TASK");
  EXPECT_EQ(mine[1].id, "A-TASK");
  EXPECT_EQ(await(main, registry->allRecords()).size(), 3u);
  EXPECT_TRUE(await(main, registry->records(UUID::random())).empty());

  await(main, registry->appendOutput("B-TASK", "partial "));
  await(main, registry->appendOutput("B-TASK", "conclusion"));
  await(main, registry->finish("B-TASK", 0));
  // The first end wins: the code stays 0 and does not become 9.
  await(main, registry->finish("B-TASK", 9));
  EXPECT_EQ(recordOf("B-TASK")->exitCode, 0);
  // The text has 18 characters, so a limit of 100 returns all of it, with the two appended pieces
  // joined.
  EXPECT_EQ(await(main, registry->outputTail("B-TASK", 100)), "partial conclusion");

  // Unknown ids are tolerated: the calls complete without an error, and the queries answer with
  // false, no record or empty text.
  await(main, registry->finish("NO-SUCH", 0));
  await(main, registry->appendOutput("NO-SUCH", "x"));
  EXPECT_FALSE(await(main, registry->stop("NO-SUCH")));
  EXPECT_EQ(recordOf("NO-SUCH"), std::nullopt);
  EXPECT_EQ(await(main, registry->outputTail("NO-SUCH", 100)), "");
  EXPECT_TRUE(await(main, registry->stop(foreign.id)));  // a task without a process stops too
}

TEST_F(BackgroundTaskRegistryTest, TheFileHasSortedKeysAndWholeSecondDatesAndReadsBackWithRunningTasksInterrupted) {
  // The quotes have to be escaped in the file, while the slash has to stay as it is.
  const auto done = await(main, registry->beginTask("DONE", conversation, "make \"all\" /tmp"));
  await(main, registry->appendOutput("DONE", "built"));
  // A negative code is kept as given and counts as failed, like any code other than 0 in these
  // tests.
  await(main, registry->finish("DONE", -2));
  const auto running = await(main, registry->beginTask("RUNNING", conversation, "serve"));
  const auto finished = *recordOf("DONE");

  const auto whole = [](Date date) { return date.iso8601String(); };
  // The exact text pins the format: no spaces, keys in alphabetical order, and `exitCode` and
  // `finishedAt` left out, not written as null, for the running task.
  const std::string expected =
      R"([{"command":"make \"all\" /tmp","conversationID":")" + conversation.uuidString() +
      R"(","exitCode":-2,"finishedAt":")" + whole(*finished.finishedAt) + R"(","id":"DONE","outputPath":")" +
      done.outputPath + R"(","processIdentifier":0,"startedAt":")" + whole(done.startedAt) +
      R"(","status":"failed"},{"command":"serve","conversationID":")" + conversation.uuidString() +
      R"(","id":"RUNNING","outputPath":")" + running.outputPath + R"(","processIdentifier":0,"startedAt":")" +
      whole(running.startedAt) + R"(","status":"running"}])";
  const fs::path file = root / "background_tasks.json";
  EXPECT_EQ(contentsOf(file), expected);

  // Read before the load, because an interrupted task gets its end time while the registry loads;
  // it can therefore not lie before this moment.
  const auto beforeLoad = Date::now();
  auto reloaded = BackgroundTaskRegistry::make(root);
  const auto again = await(main, reloaded->allRecords());
  ASSERT_EQ(again.size(), 2u);
  // With fractions of a second gone, both start times may read back equal, so the test looks
  // records up by id and does not rely on their order.
  const auto& readDone = again[0].id == "DONE" ? again[0] : again[1];
  const auto& readRunning = again[0].id == "DONE" ? again[1] : again[0];
  // The file keeps whole seconds, so the value read is compared with the date after the same trip
  // through text, not with the original.
  EXPECT_EQ(readDone.startedAt, *Date::fromISO8601(whole(done.startedAt)));
  EXPECT_EQ(readDone.finishedAt, Date::fromISO8601(whole(*finished.finishedAt)));
  EXPECT_EQ(readDone.exitCode, -2);
  EXPECT_EQ(readDone.command, done.command);
  EXPECT_EQ(readRunning.status, BackgroundTaskStatus::interrupted);
  EXPECT_EQ(readRunning.exitCode, std::nullopt);
  ASSERT_TRUE(readRunning.finishedAt.has_value());
  EXPECT_GE(*readRunning.finishedAt, beforeLoad);
  // Nothing is written back at the start, and no tail is kept from an earlier run.
  EXPECT_EQ(contentsOf(file), expected);
  EXPECT_EQ(await(main, reloaded->outputTail("DONE", 100)), "");
  EXPECT_EQ(contentsOf(done.outputPath), "built");
}

TEST_F(BackgroundTaskRegistryTest, ALaterRecordOfTheSameIdWinsAndEscapedSlashesRead) {
  const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  // The text stops after a comma so that each of the two copies below can add its own status and
  // exit code.
  const std::string record = R"({"command":"c","conversationID":")" + conversation.uuidString() + R"(","id":")" + id +
                             R"(","outputPath":"\/x.log","processIdentifier":7,"startedAt":"2026-01-02T03:04:05Z",)";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // registry reads it.
  std::ofstream(root / "background_tasks.json")
      << "[" << record << R"("status":"completed","exitCode":0},)" << record << R"("status":"failed","exitCode":1}])";
  auto reloaded = BackgroundTaskRegistry::make(root);
  const auto read = await(main, reloaded->record(id));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->status, BackgroundTaskStatus::failed);
  EXPECT_EQ(read->outputPath, "/x.log");
  EXPECT_EQ(read->processIdentifier, 7);
  EXPECT_EQ(read->startedAt, *Date::fromISO8601("2026-01-02T03:04:05Z"));
}

TEST_F(BackgroundTaskRegistryTest, AFileThatDoesNotReadWholeIsMovedAsideBeforeTheFirstWrite) {
  // A record that reads well by itself; the later cases each spoil one thing in it.
  const std::string valid =
      R"({"command":"c","conversationID":")" + conversation.uuidString() +
      R"(","id":"X","outputPath":"/x","processIdentifier":1,"startedAt":"2026-01-02T03:04:05Z","status":"completed"})";
  // In turn: no JSON, an empty file, an object in place of the array, a good record beside an
  // incomplete one, an unknown status, month 13, and a fractional process id. One bad record is
  // enough to reject the whole file.
  const std::vector<std::string> unreadable{
      "not json",
      "",
      R"({"id":"X"})",
      "[" + valid + R"(,{"command":"c"}])",
      "[" + std::string(valid).replace(valid.find("completed"), 9, "paused") + "]",
      "[" + std::string(valid).replace(valid.find("2026-01-02T03:04:05Z"), 20, "2026-13-02T03:04:05Z") + "]",
      "[" + std::string(valid).replace(valid.find("\"processIdentifier\":1"), 21, "\"processIdentifier\":1.5") + "]",
  };
  for (const auto& text : unreadable) {
    SCOPED_TRACE(text);
    const fs::path directory = test::makeTempDirectory("corrupt");
    const fs::path file = directory / "background_tasks.json";
    std::ofstream(file) << text;
    auto damaged = BackgroundTaskRegistry::make(directory);
    EXPECT_TRUE(await(main, damaged->allRecords()).empty());
    // Loading and querying leave the file alone; only the beginTask below, the first write, moves
    // it aside.
    EXPECT_EQ(contentsOf(file), text);

    await(main, damaged->beginTask("NEW", conversation, "x"));
    EXPECT_EQ(contentsOf(directory / "background_tasks.corrupt.json"), text);
    // The new file starts afresh with the one new task.
    EXPECT_EQ(decodeBackgroundTaskRecords(contentsOf(file))->size(), 1u);
  }

  // An earlier copy is never replaced.
  const fs::path directory = test::makeTempDirectory("corrupt");
  // With the first name taken, the next copy goes to the name ending in `-2`, and both texts
  // survive.
  std::ofstream(directory / "background_tasks.corrupt.json") << "first";
  std::ofstream(directory / "background_tasks.json") << "second";
  auto damaged = BackgroundTaskRegistry::make(directory);
  await(main, damaged->beginTask("NEW", conversation, "x"));
  EXPECT_EQ(contentsOf(directory / "background_tasks.corrupt.json"), "first");
  EXPECT_EQ(contentsOf(directory / "background_tasks.corrupt-2.json"), "second");
}

}  // namespace
}  // namespace kivo::background_tasks
