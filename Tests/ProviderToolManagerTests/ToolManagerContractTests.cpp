#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../ProviderToolManagerDefaultTests/ToolManagerTestSupport.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderToolManager/HeldToolCalls.hpp"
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

using tool_manager_test::FakeTool;

// A conformer that provides only the operations without a default: tools by name, risk by tool name
// (or a fixed decision), execution that echoes the call, approvals that only note the call.
class MinimalToolManager final : public ToolManagerProviding {
 public:
  std::map<std::string, CommandRiskLevel> risks;
  std::map<std::string, ToolPtr> registered;
  std::optional<ToolAuthorizationDecision> decision;
  std::vector<ToolCall> executed;
  std::vector<ToolCall> approved;
  std::vector<ToolExecutionPolicy> batches;
  std::map<UUID, std::vector<ToolCallRecord>> records;

  std::vector<ToolPtr> tools() const override { return {}; }
  void registerTool(ToolPtr tool, const std::string&) override { registered[tool->name()] = tool; }
  void unregisterTool(const std::string&) override {}
  std::vector<std::pair<std::string, std::vector<ToolPtr>>> toolsByPlugin() const override { return {}; }
  ToolPtr tool(const std::string& name) const override {
    const auto found = registered.find(name);
    return found == registered.end() ? nullptr : found->second;
  }
  std::optional<std::string> displayDescription(const ToolCall& call) const override { return call.name; }
  std::optional<CommandRiskLevel> riskLevel(const ToolCall& call) const override {
    const auto found = risks.find(call.name);
    if (found == risks.end()) return std::nullopt;
    return found->second;
  }
  ToolAuthorizationDecision authorizationDecision(const ToolCall& call, UUID conversationID) const override {
    if (decision) return *decision;
    return ToolManagerProviding::authorizationDecision(call, conversationID);
  }
  Task<ToolCallResult> execute(ToolCall call, UUID, std::optional<UUID>) override {
    executed.push_back(call);
    co_return ToolCallResult{.content = "ran " + call.name};
  }
  Task<ToolCallResult> executeApproved(ToolCall call, UUID, std::optional<UUID>) override {
    approved.push_back(call);
    co_return ToolCallResult{.content = "approved " + call.name};
  }
  Task<std::vector<BatchToolResult>> executeBatch(std::vector<ToolCall> calls, ToolExecutionPolicy policy, UUID,
                                                  std::optional<UUID>) override {
    batches.push_back(policy);
    std::vector<BatchToolResult> results;
    for (const auto& call : calls) {
      if (policy == ToolExecutionPolicy::blockAll) {
        results.push_back(BatchToolResult::blocked("blocked " + call.name));
      } else {
        results.push_back(BatchToolResult::executed(ToolCallResult{.content = "ran " + call.name}));
      }
    }
    co_return results;
  }
  Task<std::vector<ToolCallRecord>> toolCallRecords(UUID turnID) override { co_return records[turnID]; }
  Task<std::optional<ToolCallResult>> latestResult(std::string) override { co_return std::nullopt; }
  Task<std::optional<ToolCallResult>> cachedResult(std::string id, UUID, std::optional<UUID>) override {
    const auto found = known.find(id);
    if (found == known.end()) co_return std::nullopt;
    co_return found->second;
  }
  Task<void> conversationDeleted(UUID) override { co_return; }
  Task<void> turnsDeleted(std::vector<UUID>, UUID) override { co_return; }

  std::map<std::string, ToolCallResult> known;  // by call id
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

ToolCall call(std::string id, std::string name, std::string arguments = "{}") {
  return ToolCall{.id = std::move(id), .name = std::move(name), .arguments = std::move(arguments)};
}

enum class Outcome { approved, refused, answerIsResult };

struct AnswerCase {
  const char* tool;  // "high", "medium" or an unregistered name
  std::string answer;
  Outcome outcome;
  const char* callID = "c";  // "asked" finished with a question to the user, "done" without one
};

}  // namespace

TEST_F(ToolManagerContractTest, DefaultAnswerRuleApprovesOnlyHeldKindsOfCallsAndOnlyOnAYes) {
  manager.risks = {{"high", CommandRiskLevel::high}, {"medium", CommandRiskLevel::medium}};
  manager.registerTool(std::make_shared<FakeTool>("high", CommandRiskLevel::high), "p");
  manager.registerTool(std::make_shared<FakeTool>("medium", CommandRiskLevel::medium), "p");
  const AnswerCase cases[] = {
      {"high", " approved\n", Outcome::approved},
      {"high", "YES", Outcome::approved},
      {"high", "允许", Outcome::approved},
      {"high", "\tAllow ", Outcome::approved},
      {"high", "yes!", Outcome::refused},
      {"high", "是的", Outcome::refused},
      {"high", "ok sure", Outcome::refused},
      {"high", "", Outcome::refused},
      // Without a risk level a call is held like a high-risk one: a yes goes to the approval.
      {"ghost", "approved", Outcome::approved},
      {"ghost", "blue", Outcome::refused},
      // A call that needs no approval takes the answer only as the reply to its own question.
      {"medium", "  blue  ", Outcome::answerIsResult, "asked"},
      {"medium", "yes", Outcome::answerIsResult, "asked"},
      {"medium", "blue", Outcome::refused, "done"},
      {"medium", "blue", Outcome::refused},
  };
  manager.known["asked"] = ToolCallResult{.content = "Which colour?", .awaitingUserResponse = true};
  manager.known["done"] = ToolCallResult{.content = "ran"};
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.tool) + " / " + entry.answer);
    manager.approved.clear();
    const auto result =
        await(manager.resolveApproval(entry.answer, call(entry.callID, entry.tool), conversation, std::nullopt));
    switch (entry.outcome) {
      case Outcome::approved:
        EXPECT_EQ(result.content, std::string("approved ") + entry.tool);
        ASSERT_EQ(manager.approved.size(), 1u);
        EXPECT_EQ(manager.approved[0].id, entry.callID);
        break;
      case Outcome::refused:
        EXPECT_EQ(result.content, "User rejected the tool execution request.");
        EXPECT_TRUE(result.isError);
        EXPECT_TRUE(manager.approved.empty());
        break;
      case Outcome::answerIsResult:
        EXPECT_EQ(result.content, entry.answer);
        EXPECT_FALSE(result.isError);
        EXPECT_TRUE(manager.approved.empty());
        break;
    }
    EXPECT_TRUE(manager.executed.empty()) << "the rule never runs a call past the approval";
  }
}

TEST_F(ToolManagerContractTest, DefaultAnswerRuleAsksTheToolFirstAndHonoursABlockedDecision) {
  manager.risks = {{"bash", CommandRiskLevel::high}};
  auto tool = std::make_shared<FakeTool>("bash", CommandRiskLevel::high);
  manager.registerTool(tool, "p");

  tool->override_ = kivo::kit_agent_tool::ToolUserResponseAction::reject("not like this");
  auto refused = await(manager.resolveApproval("yes", call("c", "bash"), conversation, std::nullopt));
  EXPECT_EQ(refused.content, "not like this");
  EXPECT_TRUE(refused.isError);
  EXPECT_TRUE(manager.approved.empty());

  // Undecodable arguments skip the tool's own verdict.
  auto undecodable = await(manager.resolveApproval("no", call("c", "bash", "[1]"), conversation, std::nullopt));
  EXPECT_EQ(undecodable.content, "User rejected the tool execution request.");

  tool->override_ = kivo::kit_agent_tool::ToolUserResponseAction::reexecute();
  auto rerun = await(manager.resolveApproval("whatever", call("c", "bash"), conversation, std::nullopt));
  EXPECT_EQ(rerun.content, "approved bash");
  EXPECT_EQ(manager.approved.size(), 1u);

  tool->override_ = kivo::kit_agent_tool::ToolUserResponseAction::returnAnswer();
  manager.decision = ToolAuthorizationDecision::blocked("read-only conversation");
  auto blocked = await(manager.resolveApproval("yes", call("c", "bash"), conversation, std::nullopt));
  EXPECT_EQ(blocked.content, "read-only conversation");
  EXPECT_TRUE(blocked.isError);
  EXPECT_EQ(manager.approved.size(), 1u);
}

TEST_F(ToolManagerContractTest, DefaultRejectionGoesThroughABlockingBatch) {
  auto rejected = await(manager.reject(call("8", "delete"), conversation, std::nullopt));
  EXPECT_TRUE(rejected.isError);
  EXPECT_EQ(rejected.content, "blocked delete");
  ASSERT_EQ(manager.batches.size(), 1u);
  EXPECT_EQ(manager.batches[0], ToolExecutionPolicy::blockAll);
  EXPECT_TRUE(manager.executed.empty());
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

TEST(HeldToolCallsTest, AnApprovalFindsOnlyTheCallThatWasHeldAndOnlyOnce) {
  HeldToolCalls held;
  const UUID conversation = UUID::random();
  const UUID turn = UUID::random();
  const ToolCall shown = call("c1", "bash", R"({"cmd":"ls"})");
  held.hold(conversation, turn, shown);
  held.hold(conversation, turn, shown);
  EXPECT_EQ(held.size(), 1u);

  struct Case {
    const char* name;
    UUID conversation;
    std::optional<UUID> turn;
    ToolCall call;
  };
  const Case strangers[] = {
      {"other arguments", conversation, turn, call("c1", "bash", R"({"cmd":"rm -rf /"})")},
      {"other tool", conversation, turn, call("c1", "write", R"({"cmd":"ls"})")},
      {"other call id", conversation, turn, call("c2", "bash", R"({"cmd":"ls"})")},
      {"other turn", conversation, UUID::random(), shown},
      {"no turn", conversation, std::nullopt, shown},
      {"other conversation", UUID::random(), turn, shown},
  };
  for (const auto& stranger : strangers) {
    SCOPED_TRACE(stranger.name);
    EXPECT_FALSE(held.release(stranger.conversation, stranger.turn, stranger.call));
  }
  EXPECT_TRUE(held.release(conversation, turn, shown));
  EXPECT_FALSE(held.release(conversation, turn, shown)) << "a second approval finds nothing";

  const UUID otherTurn = UUID::random();
  held.hold(conversation, turn, shown);
  held.hold(conversation, otherTurn, shown);
  held.hold(conversation, std::nullopt, shown);
  held.forgetTurns({turn}, UUID::random());
  EXPECT_EQ(held.size(), 3u) << "turns of another conversation";
  held.forgetTurns({turn}, conversation);
  EXPECT_FALSE(held.contains(conversation, turn, shown));
  EXPECT_TRUE(held.contains(conversation, otherTurn, shown));
  held.forgetConversation(conversation);
  EXPECT_EQ(held.size(), 0u);
}
