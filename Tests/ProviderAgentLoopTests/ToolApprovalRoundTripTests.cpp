#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AgentLoopFakes.hpp"
#include "KitLLM/Records/LLMToolCall.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderAgentLoop/DefaultAgentLoopProvider.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageStreaming/DefaultMessageStreamingProviding.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::agent_loop_test;
using namespace kivo::provider_agent_loop;
using kivo::kit_agent_tool::CommandRiskLevel;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::spawn;
using kivo::platform::foundation::Date;
using kivo::provider_conversation::AutomationLevel;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message_streaming::DefaultMessageStreamingProviding;
using kivo::provider_tool_manager::DefaultToolManagerProviding;
using kivo::provider_tool_manager::ToolCallRecordStore;

namespace {

// A high-risk tool that counts its runs.
class DeleteTool final : public kivo::kit_agent_tool::SuperAgentTool {
 public:
  mutable int runs = 0;

  std::string name() const override { return "delete_file"; }
  std::string description(kivo::kit_agent_tool::LanguagePreference) const override { return "Deletes a file"; }
  kivo::platform::json::Json inputSchema(kivo::kit_agent_tool::LanguagePreference) const override {
    return {{"type", "object"}};
  }
  CommandRiskLevel riskLevel(const ToolArgumentDictionary&) const override { return CommandRiskLevel::high; }
  bool requiresApproval(const ToolArgumentDictionary&) const override { return true; }
  kivo::kit_agent_tool::ToolExecutionCapability executionCapability() const override {
    return kivo::kit_agent_tool::ToolExecutionCapability::serialSideEffect;
  }
  std::string displaySummary(const ToolArgumentDictionary&) const override { return "Delete a.txt"; }
  Task<std::string> execute(ToolArgumentDictionary) const override {
    ++runs;
    co_return "deleted";
  }
};

struct ToolApprovalRoundTripTest : ::testing::Test {
  ScopedMainActor main;
  std::filesystem::path directory = kivo::test::makeTempDirectory("approval-round-trip");
  std::shared_ptr<DefaultMessageManager> messages = std::make_shared<DefaultMessageManager>();
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(directory / "conversations");
  std::shared_ptr<ScriptedLLMManager> llm = std::make_shared<ScriptedLLMManager>();
  std::shared_ptr<DefaultToolManagerProviding> toolManager = std::make_shared<DefaultToolManagerProviding>();
  std::shared_ptr<DeleteTool> tool = std::make_shared<DeleteTool>();
  UUID conversation = conversations->createConversation("Test", std::nullopt, std::nullopt, std::nullopt);
  std::shared_ptr<DefaultAgentLoopProvider> loop;

  void SetUp() override {
    toolManager->setRecordStore(ToolCallRecordStore::make(directory / "tools"));
    toolManager->registerBuiltInTool(tool);
    conversations->setAutomationLevel(AutomationLevel::build, conversation);
    loop = DefaultAgentLoopProvider::make(messages, llm, toolManager,
                                          std::make_shared<DefaultMessageStreamingProviding>(), conversations);
    main.runUntilIdle();
  }

  // The outcome of the operation; "refused" when it threw.
  AgentLoopOutcome run(std::function<Task<AgentLoopOutcome>()> operation) {
    std::optional<AgentLoopOutcome> outcome;
    spawn([&]() -> Task<void> {
      try {
        outcome = co_await operation();
      } catch (...) {
        outcome = AgentLoopOutcome::failed("refused");
      }
    });
    main.runUntilIdle();
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(AgentLoopOutcome::cancelled());
  }

  // A user prompt (which starts a turn) whose model reply is one call of the high-risk tool; the turn
  // stops at it.
  void promptForCall(const std::string& callID) {
    llm->script.push_back(ScriptedAnswer::toolCalls({LLMToolCall{callID, "delete_file", R"({"path":"a.txt"})"}}));
    llm->script.push_back(ScriptedAnswer::text("Done"));
    messages->insertMessage(Message{.id = UUID::random(),
                                    .conversationID = conversation,
                                    .role = MessageRole::user,
                                    .content = "Delete a.txt",
                                    .createdAt = Date::now()},
                            conversation);
    main.runUntilIdle();
    const auto suspension = loop->pendingSuspension(conversation);
    ASSERT_TRUE(suspension.has_value());
    EXPECT_EQ(suspension->suspensionID, "userInput:" + callID);
  }

  AgentLoopOutcome answer(const std::string& callID, const std::string& text) {
    return run([this, callID, text] {
      return loop->resume(AgentTurnResumeRequest{"userInput:" + callID, text}, conversation);
    });
  }

  std::string lastToolMessage() {
    std::string content;
    for (const auto& message : messages->messages(conversation)) {
      if (message.role == MessageRole::tool) content = message.content;
    }
    return content;
  }
};

}  // namespace

TEST_F(ToolApprovalRoundTripTest, AnApprovedCallRunsOnceARefusedOneNeverAndBothAreOnDiskAfterRelease) {
  promptForCall("c1");
  EXPECT_EQ(tool->runs, 0) << "the batch holds the call";
  const auto turn = loop->currentTurnID(conversation);
  EXPECT_EQ(answer("c1", "allow"), AgentLoopOutcome::completed());
  EXPECT_EQ(tool->runs, 1);
  EXPECT_EQ(lastToolMessage(), "deleted");

  // The same answer again, through the loop and straight to the tool manager, runs nothing.
  EXPECT_EQ(answer("c1", "allow"), AgentLoopOutcome::failed("refused"));
  const kivo::kit_agent_tool::ToolCall held{.id = "c1", .name = "delete_file", .arguments = R"({"path":"a.txt"})"};
  std::optional<ToolCallResult> again;
  spawn([&]() -> Task<void> { again = co_await toolManager->resolveApproval("allow", held, conversation, turn); });
  main.runUntilIdle();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->content, "deleted");
  EXPECT_EQ(tool->runs, 1);

  promptForCall("c2");
  EXPECT_EQ(answer("c2", "reject"), AgentLoopOutcome::completed());
  EXPECT_EQ(tool->runs, 1);
  EXPECT_EQ(lastToolMessage(), "User rejected the tool execution request.");

  // Released without being stopped: the rows written behind still reach the file.
  loop.reset();
  toolManager.reset();
  main.runUntilIdle();
  const auto rows = kivo::test::runProcess(
      "/usr/bin/sqlite3",
      {.arguments = {"-readonly", (directory / "tools" / "tool_calls.sqlite").string(),
                     "SELECT ZTOOLCALLID || '|' || ZRESULTCONTENT || '|' || ZRESULTISERROR || '|' || ZRISKLEVEL "
                     "FROM ZTOOLCALLRECORDMODEL ORDER BY ZCREATEDAT"}});
  EXPECT_EQ(rows.exitStatus, 0) << rows.standardError;
  EXPECT_EQ(rows.standardOutput, "c1|deleted|0|high\nc2|User rejected the tool execution request.|1|high\n");
}
