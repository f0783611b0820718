#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"

using namespace kivo::kit_agent_tool;
using kivo::platform::async::ManualExecutor;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::platform::json::Json;

namespace {

// The members every tool must give; the execution members are left to the tests' tools.
class BaseTool : public SuperAgentTool {
 public:
  explicit BaseTool(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  std::string description(LanguagePreference language) const override {
    return language == LanguagePreference::chinese ? "读取文件" : "Reads a file";
  }
  Json inputSchema(LanguagePreference language) const override {
    return Json{{"type", "object"}, {"title", std::string(id(language))}};
  }
  CommandRiskLevel riskLevel(const ToolArgumentDictionary&) const override { return CommandRiskLevel::low; }
  bool requiresApproval(const ToolArgumentDictionary&) const override { return false; }
  ToolExecutionCapability executionCapability() const override { return ToolExecutionCapability::parallelReadOnly; }
  std::string displaySummary(const ToolArgumentDictionary&) const override { return name_; }

 private:
  std::string name_;
};

class TextTool : public BaseTool {
 public:
  using BaseTool::BaseTool;
  Task<std::string> execute(ToolArgumentDictionary arguments) const override {
    if (arguments.contains("fail")) throw std::invalid_argument("bad input");
    co_return "ok";
  }
};

class ContextTool : public BaseTool {
 public:
  using BaseTool::BaseTool;
  Task<ToolCallResult> executeWithContext(ToolExecutionContext context, ToolArgumentDictionary) const override {
    const auto path = co_await context.projectPath();
    co_return ToolCallResult{.content = path.value_or("<none>")};
  }
};

ToolExecutionContext makeContext(std::optional<std::string> projectPath) {
  return ToolExecutionContext{
      .jobID = "job-1",
      .conversationID = UUID::random(),
      .turnID = std::nullopt,
      .isCancelled = [] { return false; },
      .reportOutput = [](ToolExecutionOutputStream, std::string) -> Task<void> { co_return; },
      .reportProgress = [](ToolExecutionProgress) -> Task<void> { co_return; },
      .conversationProjectPathProvider = [projectPath]() -> Task<std::optional<std::string>> { co_return projectPath; },
  };
}

struct SuperAgentToolTest : ::testing::Test {
  ScopedMainActor main;

  template <class T>
  T run(Task<T> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    main.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }
};

}  // namespace

TEST_F(SuperAgentToolTest, TextResultIsWrappedIntoAPlainResultThroughTheRuntimeEntryPoint) {
  const SuperAgentToolPtr tool = std::make_shared<TextTool>("read_file");
  const Date before = Date::now();
  const ToolCallResult result = run(tool->executeWithContext(makeContext("/p"), {}));
  EXPECT_EQ(result.content, "ok");
  EXPECT_TRUE(result.images.empty());
  EXPECT_FALSE(result.isError);
  EXPECT_GE(result.executedAt, before);
  EXPECT_EQ(result.duration, std::nullopt);
  EXPECT_FALSE(result.awaitingUserResponse);
  EXPECT_EQ(result.interactionState, std::nullopt);
}

TEST_F(SuperAgentToolTest, ToolWithoutExecutionFailsWithItsNameInTheError) {
  const SuperAgentToolPtr tool = std::make_shared<BaseTool>("bare");
  try {
    run(tool->executeWithContext(makeContext(std::nullopt), {}));
    FAIL() << "expected a failure";
  } catch (const ToolExecutionError& error) {
    EXPECT_EQ(error.kind(), ToolExecutionError::Kind::executionFailed);
    EXPECT_EQ(error.toolName(), "bare");
    EXPECT_EQ(error.reason(), "bare does not implement execute(arguments:)");
    EXPECT_STREQ(error.what(), "Failed to execute 'bare': bare does not implement execute(arguments:)");
  }
}

TEST_F(SuperAgentToolTest, FailureOfTheTextExecutionReachesTheCallerUnchanged) {
  const SuperAgentToolPtr tool = std::make_shared<TextTool>("read_file");
  ToolArgumentDictionary arguments;
  arguments.emplace("fail", ToolArgument(Json(true)));
  EXPECT_THROW(
      {
        try {
          run(tool->executeWithContext(makeContext(std::nullopt), arguments));
        } catch (const std::invalid_argument& error) {
          EXPECT_STREQ(error.what(), "bad input");
          throw;
        }
      },
      std::invalid_argument);
}

TEST_F(SuperAgentToolTest, ShortcutsAndDefaults) {
  const auto tool = std::make_shared<TextTool>("read_file");
  const SuperAgentTool& base = *tool;
  EXPECT_EQ(base.description(), base.description(LanguagePreference::english));
  EXPECT_EQ(base.inputSchema(), base.inputSchema(LanguagePreference::english));
  EXPECT_NE(base.inputSchema(), base.inputSchema(LanguagePreference::chinese));
  EXPECT_TRUE(base.modelContextOmittedArgumentKeys().empty());
  for (const char* answer : {"允许", "拒绝", ""}) {
    EXPECT_EQ(base.approvalOverride(answer, {}), ToolUserResponseAction::returnAnswer()) << answer;
  }
}

TEST(ToolUserResponseActionTest, RejectionsCompareByReason) {
  EXPECT_EQ(ToolUserResponseAction::reject("no"), ToolUserResponseAction::reject("no"));
  EXPECT_NE(ToolUserResponseAction::reject("no"), ToolUserResponseAction::reject("No"));
  EXPECT_NE(ToolUserResponseAction::reject(""), ToolUserResponseAction::returnAnswer());
  EXPECT_NE(ToolUserResponseAction::reexecute(), ToolUserResponseAction::returnAnswer());
  EXPECT_EQ(ToolUserResponseAction::reject("why").reason(), "why");
}

TEST_F(SuperAgentToolTest, ProjectPathIsTheProvidersUntrimmedTextUnlessBlank) {
  const ContextTool tool("ls");
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"  /work/p \n", "  /work/p \n"},
      {"/work/p", "/work/p"},
      {"", "<none>"},
      {" \t\n", "<none>"},
      {"\u3000", "<none>"},
      {std::nullopt, "<none>"},
  };
  for (const auto& [provided, expected] : cases) {
    EXPECT_EQ(run(tool.executeWithContext(makeContext(provided), {})).content, expected);
  }
  ToolExecutionContext noProvider = makeContext("/p");
  noProvider.conversationProjectPathProvider = nullptr;
  EXPECT_EQ(run(noProvider.projectPath()), std::nullopt);
}

TEST_F(SuperAgentToolTest, ProjectPathProviderRunsOnTheMainActorAndTheCallerResumesWhereItWas) {
  using kivo::platform::async::currentExecutor;
  using kivo::platform::async::MainActor;
  const auto worker = ManualExecutor::make();
  bool providerOnMain = false;
  bool resumedOnWorker = false;
  ToolExecutionContext context = makeContext(std::nullopt);
  context.conversationProjectPathProvider = [&]() -> Task<std::optional<std::string>> {
    providerOnMain = currentExecutor() == MainActor::executor();
    co_return "/work/p";
  };
  auto handle = kivo::platform::async::spawnOn(worker, [&]() -> Task<std::optional<std::string>> {
    auto path = co_await context.projectPath();
    resumedOnWorker = currentExecutor() == worker;
    co_return path;
  });
  for (int round = 0; round < 10 && !handle.isFinished(); ++round) {
    worker->runUntilIdle();
    main.runUntilIdle();
  }
  ASSERT_TRUE(handle.isFinished());
  EXPECT_EQ(handle.result(), "/work/p");
  EXPECT_TRUE(providerOnMain);
  EXPECT_TRUE(resumedOnWorker);
}
