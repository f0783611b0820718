#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

using namespace kivo::provider_tool_manager;
using kivo::kit_agent_tool::CommandRiskLevel;
using kivo::kit_agent_tool::ToolCall;
using kivo::kit_agent_tool::ToolCallAuthorizationState;
using kivo::kit_agent_tool::ToolCallResult;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::spawn;
using kivo::platform::async::Task;
using kivo::platform::foundation::UUID;

namespace {

// A conformer that provides only the operations without a default: risk by tool name, execution
// that echoes the call.
class MinimalToolManager final : public ToolManagerProviding {
 public:
  std::map<std::string, CommandRiskLevel> risks;
  std::vector<ToolCall> executed;
  std::map<UUID, std::vector<ToolCallRecord>> records;

  std::vector<ToolPtr> tools() const override { return {}; }
  void registerTool(ToolPtr, const std::string&) override {}
  void unregisterTool(const std::string&) override {}
  std::vector<std::pair<std::string, std::vector<ToolPtr>>> toolsByPlugin() const override { return {}; }
  ToolPtr tool(const std::string&) const override { return nullptr; }
  std::optional<std::string> displayDescription(const ToolCall& call) const override {
    if (call.name == "plain") return std::nullopt;
    return "summary of " + call.name;
  }
  std::optional<CommandRiskLevel> riskLevel(const ToolCall& call) const override {
    const auto found = risks.find(call.name);
    if (found == risks.end()) return std::nullopt;
    return found->second;
  }
  Task<ToolCallResult> execute(ToolCall call, UUID, std::optional<UUID>) override {
    executed.push_back(call);
    co_return ToolCallResult{.content = "ran " + call.name};
  }
  Task<ToolCallResult> resolveApproval(std::string answer, ToolCall, UUID, std::optional<UUID>) override {
    co_return ToolCallResult{.content = answer};
  }
  Task<std::vector<ToolCallRecord>> toolCallRecords(UUID turnID) override { co_return records[turnID]; }
  Task<std::optional<ToolCallResult>> latestResult(std::string) override { co_return std::nullopt; }
  Task<std::optional<ToolCallResult>> cachedResult(std::string, UUID, std::optional<UUID>) override {
    co_return std::nullopt;
  }
  Task<void> conversationDeleted(UUID) override { co_return; }
  Task<void> turnsDeleted(std::vector<UUID>, UUID) override { co_return; }
};

struct ToolManagerContractTest : ::testing::Test {
  ScopedMainActor main;
  MinimalToolManager manager;
  UUID conversation = UUID::random();

  template <class T>
  T await(Task<T> task) {
    std::optional<T> value;
    spawn([&]() -> Task<void> { value.emplace(co_await std::move(task)); });
    main.runUntilIdle();
    EXPECT_TRUE(value.has_value());
    return std::move(*value);
  }
};

ToolCall call(std::string id, std::string name) {
  return ToolCall{.id = std::move(id), .name = std::move(name), .arguments = "{}"};
}

}  // namespace

TEST_F(ToolManagerContractTest, DefaultBatchFollowsThePolicyWithoutStoppingOrEvents) {
  manager.risks = {{"read", CommandRiskLevel::low}, {"delete", CommandRiskLevel::high}};
  int events = 0;
  auto observation = manager.addObserver([&](const ToolManagerEvent&) { ++events; });

  auto blocked = await(manager.executeBatch({call("1", "read"), call("2", "delete")}, ToolExecutionPolicy::blockAll,
                                            conversation, std::nullopt));
  ASSERT_EQ(blocked.size(), 2u);
  for (const auto& result : blocked) {
    EXPECT_EQ(result.kind(), BatchToolResult::Kind::blocked);
    EXPECT_EQ(result.reason(), "Tool execution was blocked because this conversation is in Chat mode.");
  }
  EXPECT_TRUE(manager.executed.empty());

  auto held =
      await(manager.executeBatch({call("1", "read"), call("2", "delete"), call("3", "plain"), call("4", "read")},
                                 ToolExecutionPolicy::requireApprovalForHighRisk, conversation, std::nullopt));
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(held[0].kind(), BatchToolResult::Kind::executed);
  EXPECT_EQ(held[1].kind(), BatchToolResult::Kind::needsUserResponse);
  EXPECT_EQ(held[2].kind(), BatchToolResult::Kind::needsUserResponse) << "no risk level counts as high";
  EXPECT_EQ(held[3].kind(), BatchToolResult::Kind::executed) << "the default batch does not stop at a held call";
  const auto question = kivo::platform::json::parse(held[1].payload());
  EXPECT_EQ(question["toolCallId"], "approval:2");
  EXPECT_EQ(question["kind"], "permission");
  EXPECT_EQ(question["question"], "此操作被判定为高风险，是否允许执行？\nsummary of delete");
  EXPECT_EQ(kivo::platform::json::parse(held[2].payload())["question"], "此操作被判定为高风险，是否允许执行？\nplain");
  EXPECT_EQ(manager.executed.size(), 2u);
  EXPECT_EQ(events, 0);
}

TEST_F(ToolManagerContractTest, DefaultApprovalAndRejectionGoThroughOneCallBatches) {
  auto approved = await(manager.executeApproved(call("7", "delete"), conversation, std::nullopt));
  EXPECT_EQ(approved.content, "ran delete");
  ASSERT_EQ(manager.executed.size(), 1u);
  EXPECT_EQ(manager.executed[0].authorizationState, ToolCallAuthorizationState::userApproved);

  auto rejected = await(manager.reject(call("8", "delete"), conversation, std::nullopt));
  EXPECT_TRUE(rejected.isError);
  EXPECT_EQ(rejected.content, "Tool execution was blocked because this conversation is in Chat mode.");
  EXPECT_EQ(manager.executed.size(), 1u);
}

TEST_F(ToolManagerContractTest, DefaultDecisionRecordsAndJobs) {
  manager.risks = {{"read", CommandRiskLevel::medium}, {"delete", CommandRiskLevel::high}};
  EXPECT_EQ(manager.authorizationDecision(call("1", "read"), conversation), ToolAuthorizationDecision::autoApproved());
  EXPECT_EQ(manager.authorizationDecision(call("1", "delete"), conversation),
            ToolAuthorizationDecision::requiresUserApproval());
  EXPECT_EQ(manager.authorizationDecision(call("1", "unknown"), conversation),
            ToolAuthorizationDecision::requiresUserApproval());
  EXPECT_NE(ToolAuthorizationDecision::blocked("a"), ToolAuthorizationDecision::blocked("b"));

  const UUID first = UUID::random();
  const UUID second = UUID::random();
  manager.records[first] = {ToolCallRecord{.id = "r1", .toolName = "read"}};
  manager.records[second] = {ToolCallRecord{.id = "r2", .toolName = "read"},
                             ToolCallRecord{.id = "r3", .toolName = "read"}};
  ToolManagerProviding& contract = manager;
  auto joined = await(contract.toolCallRecords(std::vector<UUID>{second, first}));
  ASSERT_EQ(joined.size(), 3u);
  EXPECT_EQ(joined[0].id, "r2");
  EXPECT_EQ(joined[2].id, "r1");

  EXPECT_TRUE(manager.submitJobs({call("1", "read")}, true, conversation, std::nullopt).empty());
  EXPECT_FALSE(manager.job("1", conversation, std::nullopt));
  EXPECT_TRUE(manager.jobsForConversation(conversation).empty());
  auto jobs = manager.addJobObserver([](const ToolJobEvent&) {});
  jobs->cancel();
  jobs->cancel();
}

TEST(ToolJobStatusTest, RawTextsRoundTripExactly) {
  for (auto status :
       {ToolJobStatus::queued, ToolJobStatus::running, ToolJobStatus::waitingForUser, ToolJobStatus::cancelling,
        ToolJobStatus::completed, ToolJobStatus::failed, ToolJobStatus::cancelled, ToolJobStatus::timedOut}) {
    EXPECT_EQ(toolJobStatusFromString(toString(status)), status);
  }
  EXPECT_EQ(toolJobStatusFromString("Completed"), std::nullopt);
  EXPECT_EQ(toolJobStatusFromString("timed_out"), std::nullopt);
  EXPECT_EQ(toolJobStatusFromString(""), std::nullopt);
  EXPECT_EQ(toolOutputStreamFromString("stderr"), ToolOutputStream::stderr_);
  EXPECT_EQ(toString(ToolExecutionPolicy::requireApprovalForHighRisk), "requireApprovalForHighRisk");
}
