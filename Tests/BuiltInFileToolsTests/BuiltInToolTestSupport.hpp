/*
 * Lets a test drive coroutine tools from plain synchronous code. A test turns a JSON object into
 * tool arguments, builds a context with a project path where one matters, and hands the tool's
 * task to the fixture, which spawns it and drains its main actor until the task is done. The two
 * failure helpers go through the same run step and turn the thrown exception into text or into
 * checks on its fields.
 */
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "BuiltInFileTools/BuiltInToolError.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "Support/AgentToolCalls.hpp"

namespace kivo::built_in_file_tools::testing {

using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionContext;
using platform::json::Json;

// Arguments from a JSON object: {"path": "a.txt", "offset": 3}.
inline ToolArgumentDictionary arguments(const Json& object) { return kivo::test::toolArguments(object); }

// The call is never cancelled, and its output and progress are dropped. Passing nullopt gives a
// conversation without a project.
inline ToolExecutionContext contextWithProject(std::optional<std::string> projectPath) {
  return ToolExecutionContext{
      .jobID = "job",
      .conversationID = platform::foundation::UUID::random(),
      .turnID = std::nullopt,
      .isCancelled = [] { return false; },
      .reportOutput = [](kit_agent_tool::ToolExecutionOutputStream, std::string) -> platform::async::Task<void> {
        co_return;
      },
      .reportProgress = [](kit_agent_tool::ToolExecutionProgress) -> platform::async::Task<void> { co_return; },
      .conversationProjectPathProvider = [projectPath]() -> platform::async::Task<std::optional<std::string>> {
        // A lambda coroutine reads its captures from the closure, not from its own frame, so the
        // context must stay alive until the task has run.
        co_return projectPath;
      },
  };
}

// Parent folders are made first, so a nested name works in an empty directory. The temporary
// stream closes at the end of its statement, so the bytes are written before the return.
inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(input), {});
}

// Runs tool tasks on a manual main actor; blocking work on the worker pool is waited for.
struct ToolTest : ::testing::Test {
  platform::async::ScopedMainActor main;

  template <class T>
  T run(platform::async::Task<T> task) {
    auto handle = platform::async::spawn(std::move(task));
    // Nothing else runs the main actor's queue, so it has to be drained before the result is asked
    // for.
    main.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }

  // The description of the error the task fails with; a test failure when it succeeds.
  template <class T>
  std::string failure(platform::async::Task<T> task) {
    try {
      run(std::move(task));
    } catch (const std::exception& error) {
      return error.what();
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
  }

  // Expects the task to fail with a BuiltInToolError of this domain, code and message.
  template <class T>
  void expectToolError(platform::async::Task<T> task, const std::string& domain, int code, const std::string& message) {
    // Other exception types are not caught here. They leave the test body, and GoogleTest reports
    // them as a failure.
    try {
      run(std::move(task));
      ADD_FAILURE() << "the call did not fail";
    } catch (const BuiltInToolError& error) {
      EXPECT_EQ(error.domain(), domain);
      EXPECT_EQ(error.code(), code);
      EXPECT_EQ(error.message(), message);
    }
  }
};

}  // namespace kivo::built_in_file_tools::testing
