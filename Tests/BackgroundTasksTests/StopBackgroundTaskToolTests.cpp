/*
 * Runs the tool that stops a background task against a real registry and compares the exact texts
 * it gives back. A call goes in either with a conversation or without one, and the answer is a
 * sentence on success or a ToolExecutionError on refusal. The tool reaches its registry through a
 * function, which lets the tests hand it no registry at all or one that was reloaded from disk.
 * The last test covers what the tool says about itself without running.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "BackgroundTasks/StopBackgroundTaskTool.hpp"
#include "BackgroundTasksTestSupport.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Json/Json.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::background_tasks {
namespace {

namespace fs = std::filesystem;
using background_tasks_test::await;
using background_tasks_test::hasEnded;
using background_tasks_test::launch;
using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using platform::foundation::UUID;
using platform::json::Json;

// Takes any JSON value, not just a string, so that tests can also pass an id of the wrong type.
ToolArgumentDictionary taskArguments(Json taskID) { return {{"task_id", ToolArgument(std::move(taskID))}}; }

class StopBackgroundTaskToolTest : public ::testing::Test {
 protected:
  platform::async::ScopedMainActor main;
  fs::path root = test::makeTempDirectory("stop-tool");
  std::shared_ptr<BackgroundTaskRegistry> registry = BackgroundTaskRegistry::make(root);
  // The lambda reads the `registry` member when it is called, so it must not be used after the
  // fixture is gone.
  StopBackgroundTaskTool tool{[this] { return registry; }};
  UUID conversation = UUID::random();

  // No conversation is given on this path, so it suits tests that do not depend on who owns the
  // task.
  std::string run(ToolArgumentDictionary arguments) { return await(main, tool.execute(std::move(arguments))); }

  std::string runIn(UUID conversationID, ToolArgumentDictionary arguments) {
    kit_agent_tool::ToolExecutionContext context{.jobID = "job", .conversationID = conversationID};
    const auto result = await(main, tool.executeWithContext(context, std::move(arguments)));
    EXPECT_FALSE(result.isError);
    return result.content;
  }

  // The failure's text, as the job scheduler shows it to the model.
  std::string failureOf(platform::async::Task<std::string> call) {
    // Starts the call, runs the main executor until it has nothing left to do, and then takes the
    // result, which rethrows the error the call ended with. An error of another type is not caught
    // here and fails the test.
    auto handle = platform::async::spawn(std::move(call));
    main.runUntilIdle();
    try {
      (void)handle.result();
    } catch (const kit_agent_tool::ToolExecutionError& error) {
      return error.description();
    }
    // Reached only if the call succeeded; the empty text then fails the caller's comparison too.
    ADD_FAILURE() << "the call did not fail";
    return {};
  }
};

TEST_F(StopBackgroundTaskToolTest, RefusesMissingAndUnknownIdsAndAMissingRegistry) {
  // This task is never ended. It supplies an id that does exist, for the cases that must fail for
  // another reason.
  const auto finished = await(main, registry->beginTask(registry->makeTaskID(), conversation, "x"));
  const std::string prefix = "Failed to execute 'stop_background_task': ";
  struct Case {
    ToolArgumentDictionary arguments;
    std::string failure;
  };
  // An empty string, white space and a number all count as a missing id. The last case differs
  // from a real id by one leading space: the id is looked up as written, not trimmed, and the
  // message quotes it with the space.
  const std::vector<Case> cases{
      {{}, "Missing 'task_id' argument"},
      {taskArguments(""), "Missing 'task_id' argument"},
      {taskArguments(" \n\t"), "Missing 'task_id' argument"},
      {taskArguments(42), "Missing 'task_id' argument"},
      {taskArguments("NO-SUCH-TASK"), "No background task with ID 'NO-SUCH-TASK'"},
      {taskArguments(" " + finished.id), "No background task with ID ' " + finished.id + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    EXPECT_EQ(failureOf(tool.execute(c.arguments)), prefix + c.failure);
  }
  // The id is a real one here, so the failure can only come from the missing registry.
  StopBackgroundTaskTool withoutRegistry{[] { return std::shared_ptr<BackgroundTaskRegistry>(); }};
  EXPECT_EQ(failureOf(withoutRegistry.execute(taskArguments(finished.id))),
            prefix + "Background task registry is unavailable");
}

TEST_F(StopBackgroundTaskToolTest, StopsARunningTaskOnceAndThenReportsItsState) {
  auto process = launch(main, "sleep 100");
  const auto record = await(
      main, registry->adoptProcess(registry->makeTaskID(), conversation, "sleep 100", process.handle, process.sink));
  EXPECT_EQ(runIn(conversation, taskArguments(record.id)),
            "Background task " + record.id + " stopped. Status: stopped.");
  ASSERT_TRUE(process.exited->wait());
  EXPECT_TRUE(hasEnded(record.processIdentifier));
  // Stopping a task that has already ended is no error: the tool answers with its state.
  EXPECT_EQ(run(taskArguments(record.id)), "Background task " + record.id + " is already stopped; nothing to stop.");

  for (const int exitCode : {0, 1}) {
    const auto task = await(main, registry->beginTask(registry->makeTaskID(), conversation, "y"));
    // Code 0 makes the task completed and code 1 failed, and the answer has to name the right one.
    await(main, registry->finish(task.id, exitCode));
    EXPECT_EQ(run(taskArguments(task.id)), "Background task " + task.id + " is already " +
                                               (exitCode == 0 ? "completed" : "failed") + "; nothing to stop.");
  }

  // A task left running by an earlier run of the program is interrupted, not stopped.
  const auto running = await(main, registry->beginTask(registry->makeTaskID(), conversation, "z"));
  // The second registry reads the same directory, where the task is still stored as running.
  auto restarted = BackgroundTaskRegistry::make(root);
  StopBackgroundTaskTool afterRestart{[restarted] { return restarted; }};
  EXPECT_EQ(await(main, afterRestart.execute(taskArguments(running.id))),
            "Background task " + running.id + " is already interrupted; nothing to stop.");
}

TEST_F(StopBackgroundTaskToolTest, ATaskOfAnotherConversationIsNotFoundAndKeepsRunning) {
  auto process = launch(main, "sleep 100");
  const auto record = await(
      main, registry->adoptProcess(registry->makeTaskID(), conversation, "sleep 100", process.handle, process.sink));
  const UUID other = UUID::random();
  kit_agent_tool::ToolExecutionContext foreign{.jobID = "job", .conversationID = other};
  // The coroutine uses the lambda's captures by reference, so `call` has to be a named object that
  // outlives it. It reduces the result to its content because failureOf takes a task of a string.
  auto call = [&]() -> platform::async::Task<std::string> {
    auto running = tool.executeWithContext(foreign, taskArguments(record.id));
    const auto result = co_await std::move(running);
    co_return result.content;
  };
  // The wording is the same as for an id that does not exist, so the answer does not tell the
  // other conversation that there is such a task.
  EXPECT_EQ(failureOf(call()),
            "Failed to execute 'stop_background_task': No background task with ID '" + record.id + "'");
  // The refusal must come before any stopping; the owner's call below still finds a running task.
  EXPECT_EQ(await(main, registry->record(record.id))->status, BackgroundTaskStatus::running);

  EXPECT_EQ(runIn(conversation, taskArguments(record.id)),
            "Background task " + record.id + " stopped. Status: stopped.");
  ASSERT_TRUE(process.exited->wait());
  EXPECT_TRUE(hasEnded(record.processIdentifier));
}

TEST_F(StopBackgroundTaskToolTest, DescribesItselfAndSummarisesByTheStartOfTheId) {
  // The summary shows at most the first 8 characters, which for a UUID is its first group. A
  // shorter id is shown whole, and without a usable string the text ends without a trailing space.
  EXPECT_EQ(tool.displaySummary(taskArguments("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")), "停止后台任务 E621E1F8");
  EXPECT_EQ(tool.displaySummary(taskArguments("abc")), "停止后台任务 abc");
  EXPECT_EQ(tool.displaySummary({}), "停止后台任务");
  EXPECT_EQ(tool.displaySummary(taskArguments(7)), "停止后台任务");
  EXPECT_EQ(tool.riskLevel({}), kit_agent_tool::CommandRiskLevel::medium);
  EXPECT_FALSE(tool.requiresApproval({}));
  EXPECT_EQ(tool.executionCapability(), kit_agent_tool::ToolExecutionCapability::serialSideEffect);
  // Both sides are compared as JSON values, so the spacing of the literal does not matter.
  EXPECT_EQ(tool.inputSchema(kit_agent_tool::LanguagePreference::english),
            Json::parse(R"({"type":"object","properties":{"task_id":{"type":"string","description":"The background )"
                        R"(task ID returned by run_command when it moved the command to the background."}},)"
                        R"("required":["task_id"]})"));
}

}  // namespace
}  // namespace kivo::background_tasks
