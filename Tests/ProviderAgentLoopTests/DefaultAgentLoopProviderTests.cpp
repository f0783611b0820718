#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AgentLoopFakes.hpp"
#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderAgentLoop/DefaultAgentLoopProvider.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMManager/LLMProviderManagerError.hpp"
#include "ProviderLifecycleHooks/DefaultLifecycleHooksProvider.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"
#include "ProviderMessageStreaming/DefaultMessageStreamingProviding.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::agent_loop_test;
using namespace kivo::provider_agent_loop;
using kivo::kit_agent_tool::ToolCallAuthorizationState;
using kivo::kit_agent_tool::ToolExecutionCapability;
using kivo::kit_llm::VendorAPIError;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::spawn;
using kivo::platform::foundation::Date;
using kivo::provider_conversation::AutomationLevel;
using kivo::provider_conversation::ConversationLanguage;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_conversation::ReasoningEffort;
using kivo::provider_lifecycle_hooks::DefaultLifecycleHooksProvider;
using kivo::provider_lifecycle_hooks::DidReceiveLLMResponseContext;
using kivo::provider_lifecycle_hooks::TurnLifecycleContext;
using kivo::provider_lifecycle_hooks::WillSendToLLMContext;
using kivo::provider_llm_manager::LLMProviderManagerError;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message_streaming::DefaultMessageStreamingProviding;
using kivo::provider_message_streaming::MessageStreamingChange;
using kivo::provider_message_streaming::MessageStreamingStage;

namespace {

struct Pending {
  std::optional<AgentLoopOutcome> outcome;
  std::exception_ptr error;
};

std::string describe(const AgentLoopEvent& event) {
  if (event.as<AgentLoopEvent::Started>()) return "started";
  if (event.as<AgentLoopEvent::ToolCallsReceived>()) return "toolCallsReceived";
  if (const auto* suspended = event.as<AgentLoopEvent::Suspended>())
    return "suspended " + suspended->suspension.suspensionID;
  if (event.as<AgentLoopEvent::Resumed>()) return "resumed";
  if (event.as<AgentLoopEvent::Completed>()) return "completed";
  if (const auto* failed = event.as<AgentLoopEvent::Failed>()) return "failed " + failed->reason;
  if (const auto* cancelled = event.as<AgentLoopEvent::Cancelled>())
    return cancelled->turnID ? "cancelled" : "cancelled without turn";
  return "other";
}

LLMToolCall toolCall(std::string id, std::string name, std::string arguments = "{}") {
  return LLMToolCall{std::move(id), std::move(name), std::move(arguments)};
}

const std::string approvalPayload =
    R"({"toolCallId":"approval:c1","kind":"permission","question":"?","options":["允许","拒绝"],"mode":"yes_no"})";

template <class ManagerType>
struct AgentLoopFixture : ::testing::Test {
  ScopedMainActor main;
  std::filesystem::path directory = kivo::test::makeTempDirectory("agent-loop");
  std::shared_ptr<DefaultMessageManager> messages = std::make_shared<DefaultMessageManager>();
  std::shared_ptr<FlakyMessageStore> store = std::make_shared<FlakyMessageStore>(messages);  // what the loop uses
  std::shared_ptr<DefaultConversationManager> conversations = std::make_shared<DefaultConversationManager>(directory);
  std::shared_ptr<ManagerType> llm = std::make_shared<ManagerType>();
  std::shared_ptr<ScriptedToolManager> tools = std::make_shared<ScriptedToolManager>();
  std::shared_ptr<DefaultMessageStreamingProviding> streaming = std::make_shared<DefaultMessageStreamingProviding>();
  std::shared_ptr<DefaultLifecycleHooksProvider> hooks = std::make_shared<DefaultLifecycleHooksProvider>();
  UUID conversation = conversations->createConversation("Test", std::nullopt, std::nullopt, std::nullopt);
  std::shared_ptr<DefaultAgentLoopProvider> loop;
  std::vector<std::string> events;
  std::vector<std::string> hookRuns;
  std::shared_ptr<AgentLoopObserverHandle> observation;

  void SetUp() override {
    conversations->setAutomationLevel(AutomationLevel::autonomous, conversation);
    // The prompt is stored before the loop exists, so that the tests start its turn themselves.
    messages->insertMessage(userMessage("Hello"), conversation);
    loop = DefaultAgentLoopProvider::make(store, llm, tools, streaming, conversations);
    loop->setLifecycleHooks(hooks);
    observation = loop->addObserver([this](const AgentLoopEvent& event) { events.push_back(describe(event)); });
    hooks->addTurnStartedHook([this](TurnLifecycleContext) -> Task<void> {
      hookRuns.push_back("turnStarted");
      co_return;
    });
    hooks->addTurnFinishedHook([this](TurnLifecycleContext context) -> Task<void> {
      hookRuns.push_back("turnFinished " + std::string(toString(*context.endReason)));
      co_return;
    });
    tools->registerTool(std::make_shared<FakeTool>("read_file", ToolExecutionCapability::parallelReadOnly), "test");
  }

  Message userMessage(std::string text) const {
    return Message{.id = UUID::random(),
                   .conversationID = conversation,
                   .role = MessageRole::user,
                   .content = std::move(text),
                   .createdAt = Date::now()};
  }

  std::shared_ptr<Pending> start(std::function<Task<AgentLoopOutcome>()> operation) {
    auto pending = std::make_shared<Pending>();
    spawn([pending, operation]() -> Task<void> {
      try {
        pending->outcome = co_await operation();
      } catch (...) {
        pending->error = std::current_exception();
      }
    });
    main.runUntilIdle();
    return pending;
  }
  std::shared_ptr<Pending> startTurn() {
    return start([this] { return loop->runTurn(conversation); });
  }
  std::shared_ptr<Pending> startResume(std::string suspensionID, std::string answer) {
    return start([this, suspensionID, answer] {
      return loop->resume(AgentTurnResumeRequest{suspensionID, answer}, conversation);
    });
  }

  std::vector<Message> stored() { return messages->messages(conversation); }
  std::vector<Message> storedWithRole(MessageRole role) {
    std::vector<Message> found;
    for (auto& message : stored()) {
      if (message.role == role) found.push_back(message);
    }
    return found;
  }
  std::vector<std::string> tail(const std::vector<std::string>& all, std::size_t count) {
    return {all.end() - static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end()};
  }

  void expectNothingLeftRunning() {
    EXPECT_FALSE(loop->hasActiveTurn(conversation));
    auto next = startTurn();
    ASSERT_FALSE(next->outcome && *next->outcome == AgentLoopOutcome::failed("turn already running"));
  }

  // The turn of the approval scenarios: a build-mode conversation whose command needs approval.
  std::shared_ptr<Pending> suspendOnApproval(std::vector<LLMToolCall> calls = {toolCall("c1", "run_command")}) {
    conversations->setAutomationLevel(AutomationLevel::build, conversation);
    tools->decide = [](const ToolCall& call, ToolExecutionPolicy) {
      if (call.name == "run_command") return BatchToolResult::needsUserResponse(approvalPayload);
      return BatchToolResult::executed(ToolCallResult{.content = "result of " + call.name});
    };
    llm->script.push_back(ScriptedAnswer::toolCalls(std::move(calls)));
    auto turn = startTurn();
    EXPECT_EQ(turn->outcome, AgentLoopOutcome::suspended("userInput:c1"));
    return turn;
  }
};

using AgentLoopTest = AgentLoopFixture<StreamingScriptedLLMManager>;
using PlainAgentLoopTest = AgentLoopFixture<ScriptedLLMManager>;

}  // namespace

TEST_F(AgentLoopTest, TextOnlyTurnStreamsIntoTheLiveRowAndCompletes) {
  std::vector<MessageStreamingStage> stages;
  auto streamObservation = streaming->addObserver(
      [&](const MessageStreamingChange& change) { stages.push_back(streaming->stage(change.conversationID)); });
  ScriptedAnswer answer{.chunks = {LLMStreamChunk{.reasoningContent = "Think"}, LLMStreamChunk{.content = "Hel"},
                                   LLMStreamChunk{.content = "lo"}, LLMStreamChunk{.isDone = true}},
                        .response = LLMResponse{.content = "Hello!",
                                                .model = "reported-model",
                                                .reasoningContent = "Think",
                                                .inputTokenCount = 10,
                                                .outputTokenCount = 3}};
  llm->script.push_back(answer);

  auto turn = startTurn();
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::completed());
  EXPECT_EQ(events, (std::vector<std::string>{"started", "completed"}));
  EXPECT_EQ(hookRuns, (std::vector<std::string>{"turnStarted", "turnFinished completed"}));
  EXPECT_EQ(stages,
            (std::vector<MessageStreamingStage>{MessageStreamingStage::sending, MessageStreamingStage::thinking,
                                                MessageStreamingStage::generating, MessageStreamingStage::generating,
                                                MessageStreamingStage::idle}));
  EXPECT_FALSE(streaming->streamingMessage(conversation));

  const auto assistants = storedWithRole(MessageRole::assistant);
  ASSERT_EQ(assistants.size(), 1u);
  const auto& assistant = assistants[0];
  EXPECT_EQ(assistant.content, "Hello!") << "the stored answer is the provider's response, not the chunks";
  EXPECT_EQ(assistant.reasoningContent, "Think");
  EXPECT_EQ(assistant.modelName, "reported-model");
  EXPECT_EQ(assistant.providerID, "fake");
  EXPECT_EQ(assistant.turnID, loop->currentTurnID(conversation));
  EXPECT_EQ(assistant.inputTokenCount, 10);
  EXPECT_FALSE(assistant.toolCalls.has_value());
  EXPECT_TRUE(assistant.latencyMs.has_value());
  EXPECT_TRUE(assistant.timeToFirstTokenMs.has_value());

  ASSERT_EQ(llm->requests.size(), 1u);
  const auto& request = llm->requests[0];
  EXPECT_EQ(request.conversationID, conversation);
  EXPECT_EQ(request.providerID, "fake");
  EXPECT_EQ(request.model, "tools-vision");
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].content, "Hello");
  ASSERT_TRUE(request.tools.has_value());
  EXPECT_EQ(request.tools->at(0).name, "read_file");

  EXPECT_EQ(loop->state(conversation), AgentLoopState::completed);
  EXPECT_FALSE(loop->hasActiveTurn(conversation));
  EXPECT_FALSE(loop->pendingSuspension(conversation));
}

TEST_F(AgentLoopTest, ReadOnlyToolBatchRecordsItsResultsAndRunsTheNextRound) {
  llm->script.push_back(ScriptedAnswer::toolCalls({toolCall("c1", "read_file", R"({"path":"a.txt"})")}));
  llm->script.push_back(ScriptedAnswer::text("Done"));

  auto turn = startTurn();
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::completed());
  EXPECT_EQ(events, (std::vector<std::string>{"started", "toolCallsReceived", "completed"}));

  ASSERT_EQ(tools->batches.size(), 1u);
  EXPECT_EQ(tools->batches[0].policy, ToolExecutionPolicy::autoExecute);
  EXPECT_EQ(tools->batches[0].turnID, loop->currentTurnID(conversation));
  ASSERT_EQ(tools->batches[0].calls.size(), 1u);
  EXPECT_EQ(tools->batches[0].calls[0].arguments, R"({"path":"a.txt"})");
  EXPECT_EQ(tools->batches[0].calls[0].authorizationState, ToolCallAuthorizationState::pendingAuthorization);

  const auto all = stored();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].role, MessageRole::assistant);
  ASSERT_TRUE(all[1].toolCalls.has_value());
  EXPECT_EQ(all[1].toolCalls->at(0).displayDescription, "Run read_file");
  ASSERT_TRUE(all[1].toolCalls->at(0).result.has_value());
  EXPECT_EQ(all[1].toolCalls->at(0).result->content, "result of read_file");
  EXPECT_EQ(all[2].role, MessageRole::tool);
  EXPECT_EQ(all[2].toolCallID, "c1");
  EXPECT_EQ(all[2].content, "result of read_file");
  EXPECT_EQ(all[3].content, "Done");

  ASSERT_EQ(llm->requests.size(), 2u);
  const auto& second = llm->requests[1].messages;
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1].toolCalls->at(0).id, "c1");
  EXPECT_EQ(second[2].toolCallID, "c1");
  EXPECT_EQ(second[2].content, "result of read_file");
}

struct ApprovalCase {
  std::string answer;
  std::string result;
};

TEST_F(AgentLoopTest, ApprovalSuspendsTheTurnAndTheAnswerResumesIt) {
  for (const ApprovalCase& approval :
       {ApprovalCase{"允许", "ran run_command"}, ApprovalCase{"拒绝", "User rejected the tool execution request."}}) {
    SCOPED_TRACE(approval.answer);
    events.clear();
    hookRuns.clear();
    tools->batches.clear();
    tools->approvals.clear();
    llm->requests.clear();
    messages->clearMessages(conversation);

    suspendOnApproval();
    EXPECT_EQ(events, (std::vector<std::string>{"started", "toolCallsReceived", "suspended userInput:c1"}));
    EXPECT_EQ(hookRuns, (std::vector<std::string>{"turnStarted", "turnFinished suspended"}));
    ASSERT_EQ(tools->batches.size(), 1u);
    EXPECT_EQ(tools->batches[0].policy, ToolExecutionPolicy::requireApprovalForHighRisk);
    const auto suspension = loop->pendingSuspension(conversation);
    ASSERT_TRUE(suspension.has_value());
    EXPECT_EQ(suspension->kind, "userInput");
    EXPECT_EQ(suspension->toolCallID, "c1");
    EXPECT_EQ(suspension->payload, approvalPayload);
    EXPECT_EQ(loop->state(conversation), AgentLoopState::suspended);
    EXPECT_FALSE(loop->hasActiveTurn(conversation));
    EXPECT_EQ(storedWithRole(MessageRole::tool).size(), 1u);

    const auto suspendedTurn = loop->currentTurnID(conversation);
    llm->script.push_back(ScriptedAnswer::text("Finished"));
    auto resumed = startResume("userInput:c1", approval.answer);
    EXPECT_EQ(resumed->outcome, AgentLoopOutcome::completed());
    ASSERT_EQ(tools->approvals.size(), 1u);
    EXPECT_EQ(tools->approvals[0].answer, approval.answer);
    EXPECT_EQ(tools->approvals[0].turnID, suspendedTurn);
    EXPECT_EQ(tail(events, 2), (std::vector<std::string>{"resumed", "completed"}));
    EXPECT_EQ(tail(hookRuns, 2), (std::vector<std::string>{"turnStarted", "turnFinished completed"}));

    const auto toolMessages = storedWithRole(MessageRole::tool);
    ASSERT_EQ(toolMessages.size(), 1u) << "the suspension's tool message is updated, not appended again";
    EXPECT_EQ(toolMessages[0].content, approval.result);
    EXPECT_EQ(storedWithRole(MessageRole::assistant)[0].toolCalls->at(0).result->content, approval.result);
    ASSERT_EQ(llm->requests.size(), 2u);
    EXPECT_EQ(llm->requests[1].messages.back().content, approval.result);
    EXPECT_FALSE(loop->pendingSuspension(conversation));
    EXPECT_EQ(loop->state(conversation), AgentLoopState::completed);
  }
}

TEST_F(AgentLoopTest, CancelDuringTheModelRoundEndsTheTurnWithoutWritingAnything) {
  auto gate = std::make_shared<Gate>();
  llm->script.push_back(ScriptedAnswer{.response = LLMResponse{.content = "late"}, .gate = gate});
  auto turn = startTurn();
  ASSERT_TRUE(gate->isWaiting());
  EXPECT_EQ(streaming->stage(conversation), MessageStreamingStage::sending);

  loop->cancel(conversation);
  main.runUntilIdle();
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::cancelled());
  EXPECT_TRUE(gate->sawCancellation()) << "the model call itself is cancelled";
  EXPECT_EQ(events, (std::vector<std::string>{"started", "cancelled"}));
  EXPECT_EQ(hookRuns, (std::vector<std::string>{"turnStarted", "turnFinished cancelled"}));
  EXPECT_EQ(stored().size(), 1u) << "neither an assistant nor an error message";
  EXPECT_EQ(streaming->stage(conversation), MessageStreamingStage::idle);
  EXPECT_EQ(loop->state(conversation), AgentLoopState::cancelled);
  EXPECT_EQ(loop->currentTurnID(conversation).has_value(), true);

  llm->script.push_back(ScriptedAnswer::text("Again"));
  messages->insertMessage(userMessage("Try again"), conversation);
  main.runUntilIdle();
  EXPECT_EQ(tail(events, 2), (std::vector<std::string>{"started", "completed"})) << "a new message starts a new turn";
  EXPECT_EQ(loop->state(conversation), AgentLoopState::completed);
}

TEST_F(AgentLoopTest, AModelThatAnswersAfterItsTurnWasCancelledLeavesTheNextTurnsLiveRowAlone) {
  auto late = std::make_shared<Gate>(Gate::deaf);
  llm->script.push_back(ScriptedAnswer{
      .response = LLMResponse{.content = "stale answer"},
      .gate = late,
      .lateChunks = {LLMStreamChunk{.reasoningContent = "stale thought"}, LLMStreamChunk{.content = "stale"}}});
  auto first = startTurn();
  loop->cancel(conversation);
  main.runUntilIdle();
  EXPECT_EQ(first->outcome, AgentLoopOutcome::cancelled());

  auto next = std::make_shared<Gate>();
  llm->script.push_back(ScriptedAnswer{.chunks = {LLMStreamChunk{.content = "fresh"}},
                                       .response = LLMResponse{.content = "fresh answer"},
                                       .gate = next});
  messages->insertMessage(userMessage("Try again"), conversation);
  main.runUntilIdle();
  ASSERT_TRUE(next->isWaiting());

  late->open();  // the cancelled call delivers its last chunks and its answer now
  main.runUntilIdle();
  const auto row = streaming->streamingMessage(conversation);
  ASSERT_TRUE(row.has_value()) << "the end of the cancelled call leaves the new turn's row in place";
  EXPECT_EQ(row->content, "fresh");
  EXPECT_FALSE(row->reasoningContent.has_value());
  EXPECT_EQ(streaming->stage(conversation), MessageStreamingStage::generating);

  next->open();
  main.runUntilIdle();
  const auto assistants = storedWithRole(MessageRole::assistant);
  ASSERT_EQ(assistants.size(), 1u);
  EXPECT_EQ(assistants[0].content, "fresh answer");
  EXPECT_EQ(tail(events, 1), std::vector<std::string>{"completed"});
  EXPECT_FALSE(streaming->streamingMessage(conversation).has_value());
}

TEST_F(AgentLoopTest, ACancelBetweenTheModelsToolCallsAndTheBatchStartRunsNoTool) {
  auto canceller = loop->addObserver([this](const AgentLoopEvent& event) {
    if (event.as<AgentLoopEvent::ToolCallsReceived>()) loop->cancel(conversation);
  });
  llm->script.push_back(ScriptedAnswer::toolCalls({toolCall("c1", "read_file")}));
  auto turn = startTurn();
  canceller->cancel();
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::cancelled());
  EXPECT_TRUE(tools->batches.empty()) << "the batch, already queued, finds the turn cancelled";
  EXPECT_TRUE(storedWithRole(MessageRole::tool).empty());
  llm->script.push_back(ScriptedAnswer::text("fresh"));
  expectNothingLeftRunning();
}

TEST_F(AgentLoopTest, CancelDuringAToolBatchIgnoresItsLateResults) {
  tools->batchGate = std::make_shared<Gate>();
  llm->script.push_back(ScriptedAnswer::toolCalls({toolCall("c1", "read_file")}));
  auto turn = startTurn();
  ASSERT_TRUE(tools->batchGate->isWaiting());

  loop->cancel(conversation);
  main.runUntilIdle();
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::cancelled());
  tools->batchGate->open();
  main.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"started", "toolCallsReceived", "cancelled"}));
  EXPECT_TRUE(storedWithRole(MessageRole::tool).empty()) << "a cancelled turn records no late results";
  EXPECT_EQ(llm->requests.size(), 1u);
  EXPECT_EQ(loop->state(conversation), AgentLoopState::cancelled);

  tools->batchGate = nullptr;
  llm->script.push_back(ScriptedAnswer::text("fresh"));
  expectNothingLeftRunning();
}

TEST_F(AgentLoopTest, CancelDuringResumeLeavesNoTurnRunning) {
  suspendOnApproval();
  tools->approvalGate = std::make_shared<Gate>();
  auto resumed = startResume("userInput:c1", "允许");
  ASSERT_TRUE(tools->approvalGate->isWaiting());

  loop->cancel(conversation);
  tools->approvalGate->open();
  main.runUntilIdle();
  EXPECT_EQ(resumed->outcome, AgentLoopOutcome::cancelled());
  EXPECT_EQ(tail(events, 1), std::vector<std::string>{"cancelled"});
  EXPECT_EQ(loop->state(conversation), AgentLoopState::cancelled);
  EXPECT_EQ(llm->requests.size(), 1u) << "the cancelled turn asks the model nothing more";
  EXPECT_EQ(storedWithRole(MessageRole::tool)[0].content, "ran run_command") << "the call that ran is on record";

  tools->approvalGate = nullptr;
  llm->script.push_back(ScriptedAnswer::text("fresh"));
  expectNothingLeftRunning();
}

TEST_F(AgentLoopTest, TheRestOfAHeldBatchRunsAfterTheResumeUnlessTheTurnWasCancelled) {
  for (const bool cancelWhenResumed : {false, true}) {
    SCOPED_TRACE(cancelWhenResumed ? "cancelled when resumed" : "resumed");
    tools->batches.clear();
    llm->requests.clear();
    suspendOnApproval({toolCall("c1", "run_command"), toolCall("c2", "read_file")});
    ASSERT_EQ(storedWithRole(MessageRole::tool).size(), 1u) << "the held batch stopped at the first call";

    std::shared_ptr<AgentLoopObserverHandle> canceller;
    if (cancelWhenResumed) {
      canceller = loop->addObserver([this](const AgentLoopEvent& event) {
        if (event.as<AgentLoopEvent::Resumed>()) loop->cancel(conversation);
      });
    } else {
      llm->script.push_back(ScriptedAnswer::text("Finished"));
    }
    auto resumed = startResume("userInput:c1", "允许");
    if (canceller) canceller->cancel();

    if (cancelWhenResumed) {
      EXPECT_EQ(resumed->outcome, AgentLoopOutcome::cancelled());
      EXPECT_EQ(tools->batches.size(), 1u) << "the rest of the batch is not run for a cancelled turn";
      EXPECT_EQ(loop->state(conversation), AgentLoopState::cancelled);
    } else {
      EXPECT_EQ(resumed->outcome, AgentLoopOutcome::completed());
      ASSERT_EQ(tools->batches.size(), 2u);
      ASSERT_EQ(tools->batches[1].calls.size(), 1u);
      EXPECT_EQ(tools->batches[1].calls[0].id, "c2");
    }
    messages->clearMessages(conversation);
  }
}

TEST_F(AgentLoopTest, AStaleSuspensionCannotBeResumed) {
  suspendOnApproval();
  const auto oldTurn = loop->currentTurnID(conversation);

  auto gate = std::make_shared<Gate>();
  llm->script.push_back(ScriptedAnswer{.response = LLMResponse{.content = "second answer"}, .gate = gate});
  messages->insertMessage(userMessage("Never mind, something else"), conversation);
  main.runUntilIdle();
  ASSERT_TRUE(gate->isWaiting()) << "a message starts a new turn while the old one is suspended";
  EXPECT_NE(loop->currentTurnID(conversation), oldTurn);
  EXPECT_TRUE(loop->pendingSuspension(conversation).has_value()) << "the new turn does not clear the suspension";

  auto whileRunning = startResume("userInput:c1", "允许");
  gate->open();
  main.runUntilIdle();
  auto afterwards = startResume("userInput:c1", "允许");

  for (const auto& attempt : {whileRunning, afterwards}) {
    ASSERT_TRUE(attempt->error);
    EXPECT_THROW(std::rethrow_exception(attempt->error), AgentLoopError);
    try {
      std::rethrow_exception(attempt->error);
    } catch (const AgentLoopError& error) {
      EXPECT_EQ(error, AgentLoopError::invalidResumeRequest());
    }
  }
  EXPECT_TRUE(tools->approvals.empty()) << "a refused resume changes nothing";
  EXPECT_EQ(loop->state(conversation), AgentLoopState::completed);
  EXPECT_EQ(tail(events, 2), (std::vector<std::string>{"started", "completed"}));
}

TEST_F(AgentLoopTest, AFailedHistoryReadNeverLeavesTheConversationStuck) {
  // The reads of one approval scenario: 1 the round's history, 2 the batch completion, then the
  // resume's 3 lookup, 4 read after the answer and 5 read of the remaining calls.
  struct ReadFailure {
    std::string name;
    int failingRead;
    bool resumes;  // whether the scenario gets as far as the resume
    std::function<void(const Pending&)> check;
  };
  const std::vector<ReadFailure> cases = {
      {"batch completion", 2, false,
       [](const Pending& turn) { EXPECT_EQ(turn.outcome, AgentLoopOutcome::failed("disk I/O error")); }},
      {"resume lookup", 3, true,
       [this](const Pending& resumed) {
         EXPECT_TRUE(resumed.error) << "nothing has changed: the caller learns of the failure";
         EXPECT_EQ(loop->state(conversation), AgentLoopState::suspended);
         EXPECT_TRUE(tools->approvals.empty());
       }},
      {"after the answer", 4, true,
       [this](const Pending& resumed) {
         EXPECT_EQ(resumed.outcome, AgentLoopOutcome::failed("disk I/O error"));
         EXPECT_EQ(tools->approvals.size(), 1u);
         EXPECT_FALSE(loop->pendingSuspension(conversation)) << "an answer used once is not taken twice";
       }},
      {"remaining calls", 5, true,
       [this](const Pending& resumed) {
         EXPECT_EQ(resumed.outcome, AgentLoopOutcome::failed("disk I/O error"));
         EXPECT_EQ(tools->approvals.size(), 1u);
       }},
  };
  for (const auto& failure : cases) {
    SCOPED_TRACE(failure.name);
    tools->approvals.clear();
    store->reads = 0;
    store->failingRead = failure.failingRead;
    conversations->setAutomationLevel(AutomationLevel::build, conversation);
    tools->decide = [](const ToolCall& call, ToolExecutionPolicy) {
      if (call.name == "run_command") return BatchToolResult::needsUserResponse(approvalPayload);
      return BatchToolResult::executed(ToolCallResult{.content = "result of " + call.name});
    };
    llm->script.push_back(ScriptedAnswer::toolCalls({toolCall("c1", "run_command")}));
    auto turn = startTurn();
    if (failure.resumes) {
      ASSERT_EQ(turn->outcome, AgentLoopOutcome::suspended("userInput:c1"));
      failure.check(*startResume("userInput:c1", "允许"));
    } else {
      failure.check(*turn);
    }
    EXPECT_FALSE(loop->hasActiveTurn(conversation));

    // The conversation goes on: a resume or a new turn with its own approval is taken.
    store->failingRead = 0;
    if (loop->pendingSuspension(conversation)) {
      llm->script.push_back(ScriptedAnswer::text("Finished"));
      EXPECT_EQ(startResume("userInput:c1", "允许")->outcome, AgentLoopOutcome::completed());
    } else {
      llm->script.push_back(ScriptedAnswer::toolCalls({toolCall("c2", "run_command")}));
      EXPECT_EQ(startTurn()->outcome, AgentLoopOutcome::suspended("userInput:c2"));
      llm->script.push_back(ScriptedAnswer::text("Finished"));
      EXPECT_EQ(startResume("userInput:c2", "允许")->outcome, AgentLoopOutcome::completed());
    }
  }
}

TEST_F(AgentLoopTest, RefusedResumesChangeNothing) {
  suspendOnApproval();
  const auto before = stored();
  auto wrongID = startResume("userInput:other", "允许");
  ASSERT_TRUE(wrongID->error);
  EXPECT_EQ(loop->state(conversation), AgentLoopState::suspended);
  EXPECT_EQ(stored(), before);

  loop->cancel(conversation);
  main.runUntilIdle();
  EXPECT_FALSE(loop->pendingSuspension(conversation));
  EXPECT_EQ(tail(hookRuns, 1), std::vector<std::string>{"turnFinished cancelled"})
      << "the hooks run again for the final end of a suspended turn";
  auto afterCancel = startResume("userInput:c1", "允许");
  ASSERT_TRUE(afterCancel->error);
  EXPECT_TRUE(tools->approvals.empty());
}

TEST_F(AgentLoopTest, ASecondResumeOfTheSameSuspensionIsRefusedWhileTheFirstRuns) {
  suspendOnApproval();
  tools->approvalGate = std::make_shared<Gate>();
  auto first = startResume("userInput:c1", "允许");
  auto second = startResume("userInput:c1", "允许");
  EXPECT_TRUE(second->error);
  tools->approvalGate->open();
  llm->script.push_back(ScriptedAnswer::text("Finished"));
  main.runUntilIdle();
  EXPECT_EQ(first->outcome, AgentLoopOutcome::completed());
  EXPECT_EQ(tools->approvals.size(), 1u) << "the approved command runs once";
}

TEST_F(AgentLoopTest, CallsThatRanAfterAQuestionAreRecordedAndNotRunAgain) {
  const std::string question = R"({"toolCallId":"ask_user","kind":"question","question":"Which colour?"})";
  tools->decide = [question](const ToolCall& call, ToolExecutionPolicy) {
    if (call.name == "ask_user") {
      return BatchToolResult::executed(
          ToolCallResult{.content = question,
                         .awaitingUserResponse = true,
                         .interactionState = kivo::kit_agent_tool::ToolCallInteractionState::waiting()});
    }
    return BatchToolResult::executed(ToolCallResult{.content = "result of " + call.name});
  };
  tools->answer = [](const std::string& text, const ToolCall&) { return ToolCallResult{.content = text}; };
  llm->script.push_back(ScriptedAnswer::toolCalls({toolCall("c1", "ask_user"), toolCall("c2", "read_file")}));

  auto turn = startTurn();
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::suspended("userInput:c1"));
  ASSERT_TRUE(loop->pendingSuspension(conversation));
  EXPECT_TRUE(loop->pendingSuspension(conversation)->isAskUserQuestion());
  const auto toolMessages = storedWithRole(MessageRole::tool);
  ASSERT_EQ(toolMessages.size(), 2u) << "the call that ran after the question is on record";
  EXPECT_EQ(toolMessages[1].content, "result of read_file");
  const auto assistant = storedWithRole(MessageRole::assistant)[0];
  EXPECT_TRUE(assistant.toolCalls->at(0).result->interactionState->isWaiting());

  llm->script.push_back(ScriptedAnswer::text("Blue it is"));
  auto resumed = startResume("userInput:c1", "blue");
  EXPECT_EQ(resumed->outcome, AgentLoopOutcome::completed());
  EXPECT_EQ(tools->batches.size(), 1u) << "read_file is not run a second time";
  const auto& history = llm->requests.back().messages;
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[2].content, "blue");
  EXPECT_EQ(history[3].content, "result of read_file");
}

TEST_F(AgentLoopTest, TwoQuestionsInOneBatchAskTheSecondAfterTheFirstIsAnswered) {
  tools->decide = [](const ToolCall& call, ToolExecutionPolicy) {
    return BatchToolResult::executed(ToolCallResult{.content = "question " + call.id, .awaitingUserResponse = true});
  };
  tools->answer = [](const std::string& text, const ToolCall&) { return ToolCallResult{.content = text}; };
  llm->script.push_back(ScriptedAnswer::toolCalls({toolCall("c1", "ask_user"), toolCall("c2", "ask_user")}));
  auto turn = startTurn();
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::suspended("userInput:c1"));
  EXPECT_EQ(storedWithRole(MessageRole::tool).size(), 1u);

  auto resumed = startResume("userInput:c1", "first answer");
  EXPECT_EQ(resumed->outcome, AgentLoopOutcome::suspended("userInput:c2"));
  ASSERT_EQ(tools->batches.size(), 2u);
  EXPECT_EQ(tools->batches[1].calls.at(0).id, "c2");
}

struct FailureCase {
  std::string name;
  ScriptedAnswer answer;
  std::string errorText;  // the error message's content, and the reason the turn reports
  AgentLoopFailure::Kind kind;
  std::optional<std::string> renderKind;
  std::optional<std::string> reasoning;
};

TEST_F(AgentLoopTest, FailuresEndTheTurnWithTheirReasonAndAnErrorMessage) {
  const std::vector<FailureCase> cases = {
      {"http", ScriptedAnswer::failure(VendorAPIError::httpStatus(503, "busy", 2.0)), "服务返回 HTTP 503：busy",
       AgentLoopFailure::Kind::server, std::nullopt, std::nullopt},
      {"missing key", ScriptedAnswer::failure(VendorAPIError::missingAPIKey("Fake")), "「Fake」尚未配置 API Key",
       AgentLoopFailure::Kind::authentication, "llm-provider-api-key-missing", std::nullopt},
      {"no provider", ScriptedAnswer::failure(LLMProviderManagerError::noProviderConfigured()),
       "没有已注册的 LLM provider", AgentLoopFailure::Kind::unknown, std::nullopt, std::nullopt},
      {"empty answer",
       {.response = LLMResponse{.content = " \n\t", .reasoningContent = "pondering"}},
       "服务返回了空响应",
       AgentLoopFailure::Kind::emptyResponse,
       std::nullopt,
       "pondering"},
      {"invalid arguments", ScriptedAnswer::toolCalls({toolCall("c1", "read_file", "[]")}),
       kivo::kit_llm::LLMToolCallValidationError::invalidArguments("c1", "read_file").what(),
       AgentLoopFailure::Kind::unknown, std::nullopt, std::nullopt},
  };
  for (const auto& failure : cases) {
    SCOPED_TRACE(failure.name);
    events.clear();
    hookRuns.clear();
    messages->clearMessages(conversation);
    llm->script.push_back(failure.answer);

    auto turn = startTurn();
    EXPECT_EQ(turn->outcome, AgentLoopOutcome::failed(failure.errorText));
    EXPECT_EQ(events, (std::vector<std::string>{"started", "failed " + failure.errorText}));
    EXPECT_EQ(hookRuns, (std::vector<std::string>{"turnStarted", "turnFinished failed"}));
    EXPECT_EQ(loop->state(conversation), AgentLoopState::failed);
    EXPECT_TRUE(storedWithRole(MessageRole::assistant).empty());
    EXPECT_TRUE(tools->batches.empty());
    const auto errors = storedWithRole(MessageRole::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].content, failure.errorText);
    EXPECT_EQ(errors[0].renderKind, failure.renderKind);
    EXPECT_EQ(errors[0].reasoningContent, failure.reasoning);
    EXPECT_EQ(errors[0].providerID, "fake");
    const auto recorded = loop->lastFailure(conversation);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->kind, failure.kind);
    EXPECT_EQ(recorded->message, failure.errorText);
    EXPECT_EQ(recorded->providerID, "fake");
    EXPECT_EQ(recorded->modelName, "tools-vision");
  }
}

TEST_F(AgentLoopTest, OnlyTheLastFailedTurnCanBeRetried) {
  llm->script.push_back(ScriptedAnswer::failure(VendorAPIError::incompleteStream()));
  startTurn();
  const auto failedTurn = *loop->currentTurnID(conversation);
  EXPECT_TRUE(loop->lastFailure(conversation)->isRetryable());

  auto wrongTurn = start([this] { return loop->retryFailedTurn(conversation, UUID::random()); });
  ASSERT_TRUE(wrongTurn->error);
  EXPECT_EQ(loop->state(conversation), AgentLoopState::failed);

  llm->script.push_back(ScriptedAnswer::text("recovered"));
  auto retried = start([this, failedTurn] { return loop->retryFailedTurn(conversation, failedTurn); });
  EXPECT_EQ(retried->outcome, AgentLoopOutcome::completed());
  EXPECT_NE(loop->currentTurnID(conversation), failedTurn);
  EXPECT_FALSE(loop->lastFailure(conversation));

  auto again = start([this, failedTurn] { return loop->retryFailedTurn(conversation, failedTurn); });
  EXPECT_TRUE(again->error) << "a completed conversation has nothing to retry";
}

TEST_F(AgentLoopTest, ASecondStartWhileATurnRunsIsRefusedAtOnce) {
  auto gate = std::make_shared<Gate>();
  llm->script.push_back(ScriptedAnswer{.response = LLMResponse{.content = "one"}, .gate = gate});
  auto first = startTurn();
  auto second = startTurn();
  EXPECT_EQ(second->outcome, AgentLoopOutcome::failed("turn already running"));
  messages->insertMessage(userMessage("and another thing"), conversation);
  main.runUntilIdle();
  EXPECT_EQ(events, std::vector<std::string>{"started"});
  EXPECT_EQ(llm->requests.size(), 1u);

  gate->open();
  main.runUntilIdle();
  EXPECT_EQ(first->outcome, AgentLoopOutcome::completed());
  messages->insertMessage(Message{.id = UUID::random(),
                                  .conversationID = conversation,
                                  .role = MessageRole::assistant,
                                  .content = "not a prompt",
                                  .createdAt = Date::now()},
                          conversation);
  main.runUntilIdle();
  EXPECT_EQ(llm->requests.size(), 1u) << "only user messages start turns";
}

TEST_F(AgentLoopTest, ACancelWhileTheTurnStartsStopsItBeforeTheModelIsAsked) {
  hooks->addTurnStartedHook([this](TurnLifecycleContext) -> Task<void> {
    loop->cancel(conversation);
    co_return;
  });
  auto turn = startTurn();
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::cancelled());
  EXPECT_TRUE(llm->requests.empty());
  EXPECT_EQ(events, std::vector<std::string>{"cancelled"});
  EXPECT_EQ(hookRuns, (std::vector<std::string>{"turnStarted", "turnFinished cancelled"}));
  EXPECT_FALSE(loop->hasActiveTurn(conversation));
}

TEST_F(AgentLoopTest, CancellingAConversationWithoutATurnReportsNoTurn) {
  const UUID other = UUID::random();
  loop->cancel(other);
  main.runUntilIdle();
  EXPECT_EQ(events, std::vector<std::string>{"cancelled without turn"});
  EXPECT_TRUE(hookRuns.empty());
  EXPECT_EQ(loop->state(other), AgentLoopState::cancelled);
  EXPECT_EQ(loop->state(UUID::random()), AgentLoopState::idle);
}

TEST_F(AgentLoopTest, TheRequestFollowsTheConversationsSettings) {
  struct Setting {
    std::string name;
    std::function<void()> apply;
    std::function<void(const LLMRequest&)> check;
  };
  const std::vector<Setting> settings = {
      {"chat mode offers no tools", [&] { conversations->setAutomationLevel(AutomationLevel::chat, conversation); },
       [](const LLMRequest& request) { EXPECT_FALSE(request.tools.has_value()); }},
      {"a model without tools gets none",
       [&] { conversations->selectModel(LLMModelID::make("fake", "plain")->rawValue(), conversation); },
       [](const LLMRequest& request) {
         EXPECT_EQ(request.model, "plain");
         EXPECT_FALSE(request.tools.has_value());
       }},
      {"without a route the tools are offered",
       [&] {
         llm->selection.reset();
         conversations->selectModel(LLMModelID::make("gone", "model")->rawValue(), conversation);
       },
       [](const LLMRequest& request) {
         EXPECT_TRUE(request.tools.has_value());
         EXPECT_FALSE(request.providerID || request.modelID || request.model);
       }},
      {"english tool descriptions", [&] { conversations->setLanguage(ConversationLanguage::english, conversation); },
       [](const LLMRequest& request) { EXPECT_EQ(request.tools->at(0).description, "english read_file"); }},
      {"chinese tool descriptions", [&] { conversations->setLanguage(ConversationLanguage::chinese, conversation); },
       [](const LLMRequest& request) { EXPECT_EQ(request.tools->at(0).description, "chinese read_file"); }},
      {"reasoning effort", [&] { conversations->setReasoningEffort(ReasoningEffort::xhigh, conversation); },
       [](const LLMRequest& request) {
         EXPECT_EQ(request.reasoningEffort, "xhigh");
         EXPECT_FALSE(request.reasoningOff);
       }},
      {"no reasoning effort",
       [&] {
         conversations->setGlobalReasoningEffort(std::nullopt);
         conversations->clearReasoningEffort(conversation);
       },
       [](const LLMRequest& request) {
         EXPECT_FALSE(request.reasoningEffort.has_value());
         EXPECT_TRUE(request.reasoningOff);
       }},
  };
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting.name);
    conversations->setAutomationLevel(AutomationLevel::autonomous, conversation);
    llm->selection = LLMModelID::make("fake", "tools-vision");
    conversations->selectModel(LLMModelID::make("fake", "tools-vision")->rawValue(), conversation);
    setting.apply();
    llm->requests.clear();
    llm->script.push_back(ScriptedAnswer::text("ok"));
    startTurn();
    ASSERT_EQ(llm->requests.size(), 1u);
    setting.check(llm->requests[0]);
  }
}

TEST_F(AgentLoopTest, HooksShapeTheRequestAndTimelineRowsStayOut) {
  Message timelineRow{.id = UUID::random(),
                      .conversationID = conversation,
                      .role = MessageRole::system,
                      .content = "Model switched",
                      .createdAt = Date::now()};
  timelineRow.metadata = {{std::string(kivo::provider_message::MessageTimelineEvent::metadataKey),
                           std::string(kivo::provider_message::MessageTimelineEvent::modelSwitched)}};
  timelineRow.renderKind = std::string(kivo::provider_message::MessageTimelineEvent::modelSwitchedRenderKind);
  ASSERT_TRUE(kivo::provider_message::MessageTimelineEvent::isTimelineEvent(timelineRow));
  messages->insertMessage(timelineRow, conversation);

  auto rules = hooks->addWillSendToLLMHook([](WillSendToLLMContext context) -> Task<WillSendToLLMContext> {
    context.messages.insert(context.messages.begin(),
                            kivo::kit_llm::LLMMessage{.role = kivo::kit_llm::MessageRole::system, .content = "rules"});
    co_return context;
  });
  std::vector<std::string> received;
  hooks->addDidReceiveLLMResponseHook([&](DidReceiveLLMResponseContext context) -> Task<void> {
    received.push_back(context.response.content + " after " + std::to_string(context.requestMessages.size()));
    co_return;
  });
  llm->script.push_back(ScriptedAnswer::text("answer"));
  startTurn();

  ASSERT_EQ(llm->requests.size(), 1u);
  const auto& sent = llm->requests[0].messages;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].content, "rules");
  EXPECT_EQ(sent[1].content, "Hello");
  EXPECT_EQ(received, std::vector<std::string>{"answer after 2"});
}

TEST_F(AgentLoopTest, ObserverHandlesRemoveExactlyTheirRegistration) {
  int calls = 0;
  auto count = [&calls](const AgentLoopEvent&) { ++calls; };
  auto first = loop->addObserver(count);
  auto second = loop->addObserver(count);
  loop->cancel(UUID::random());
  EXPECT_EQ(calls, 2);
  first->cancel();
  first->cancel();
  { auto released = loop->addObserver(count); }
  loop->cancel(UUID::random());
  EXPECT_EQ(calls, 4) << "one cancelled registration, one released handle that keeps its observer";
}

TEST_F(AgentLoopTest, ServicesPutInPlaceAfterTheStartServeTheTurnsFromThenOn) {
  // A loop of its own that asks for its services at every use, over a store of its own.
  std::shared_ptr<kivo::provider_message::MessageManaging> currentMessages = std::make_shared<DefaultMessageManager>();
  std::shared_ptr<kivo::provider_tool_manager::ToolManagerProviding> currentTools = tools;
  auto following = DefaultAgentLoopProvider::make({.messages = [&] { return currentMessages; },
                                                   .llmManager = [this] { return llm; },
                                                   .toolManager = [&] { return currentTools; },
                                                   .streaming = [this] { return streaming; },
                                                   .conversations = [this] { return conversations; }});
  const auto startUpMessages = currentMessages;
  auto laterTools = std::make_shared<ScriptedToolManager>();
  laterTools->registerTool(std::make_shared<FakeTool>("read_file", ToolExecutionCapability::parallelReadOnly), "test");
  currentMessages = std::make_shared<DefaultMessageManager>();
  currentTools = laterTools;

  currentMessages->insertMessage(userMessage("Read it"), conversation);
  llm->script.push_back(ScriptedAnswer::toolCalls({toolCall("c1", "read_file")}));
  llm->script.push_back(ScriptedAnswer::text("Done"));
  auto turn = start([&] { return following->runTurn(conversation); });
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::completed()) << "the batch's completion is heard from where it ran";
  EXPECT_EQ(llm->requests.at(0).messages.at(0).content, "Read it");
  EXPECT_EQ(laterTools->batches.size(), 1u);
  EXPECT_TRUE(tools->batches.empty());
  EXPECT_EQ(currentMessages->messages(conversation).size(), 4u) << "prompt, answer, tool result, final answer";

  // Stored prompts start turns where messages are stored now, and no longer in the old store.
  startUpMessages->insertMessage(userMessage("Old store"), conversation);
  main.runUntilIdle();
  EXPECT_EQ(llm->requests.size(), 2u);
  llm->script.push_back(ScriptedAnswer::text("Again"));
  currentMessages->insertMessage(userMessage("New store"), conversation);
  main.runUntilIdle();
  EXPECT_EQ(llm->requests.size(), 3u);
}

TEST_F(PlainAgentLoopTest, AManagerThatCannotStreamIsAskedForTheWholeAnswer) {
  llm->script.push_back(ScriptedAnswer{.chunks = {LLMStreamChunk{.content = "never delivered"}},
                                       .response = LLMResponse{.content = "whole"}});
  auto turn = startTurn();
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::completed());
  const auto assistant = storedWithRole(MessageRole::assistant).at(0);
  EXPECT_EQ(assistant.content, "whole");
  EXPECT_TRUE(assistant.latencyMs.has_value());
  EXPECT_FALSE(assistant.timeToFirstTokenMs.has_value());
  EXPECT_FALSE(assistant.streamingDurationMs.has_value());
}
