// The engine against scripted model answers and a scripted tool manager.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginAgentLoop/AgentLoopManager.hpp"
#include "PluginAgentLoop/PluginAgentLoop.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderAgentLoopTests/AgentLoopFakes.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMContext/LLMContextProviding.hpp"
#include "ProviderLifecycleHooks/DefaultLifecycleHooksProvider.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageStreaming/DefaultMessageStreamingProviding.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::agent_loop_test;
using kivo::kit_agent_tool::ToolExecutionCapability;
using kivo::kit_llm::VendorAPIError;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::spawn;
using kivo::platform::foundation::Date;
using kivo::plugin_agent_loop::AgentLoopManager;
using kivo::plugin_agent_loop::MessageObserver;
using kivo::plugin_agent_loop::ToolManagerObserver;
using kivo::provider_agent_loop::AgentLoopError;
using kivo::provider_agent_loop::AgentLoopEvent;
using kivo::provider_agent_loop::AgentLoopObserverHandle;
using kivo::provider_agent_loop::AgentLoopOutcome;
using kivo::provider_agent_loop::AgentLoopState;
using kivo::provider_agent_loop::AgentTurnResumeRequest;
using kivo::provider_conversation::AutomationLevel;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message_streaming::DefaultMessageStreamingProviding;
using kivo::provider_tool_manager::ToolAuthorizationDecision;

namespace {

// The cancel tests compare this text character by character, both with the tool rows a cancel
// writes and with the result left on the assistant's held call, so a change of wording in the
// engine has to be made here too.
constexpr const char* stoppedText = "Tool execution was cancelled because the turn was stopped.";
const std::string approvalPayload = R"({"kind":"permission","question":"Run it?"})";

// The default arguments are a complete, empty JSON object. That matters for streamed calls: a
// read-only call with whole arguments can start early, while one cut off in the middle of its JSON
// does not.
LLMToolCall toolCall(std::string id, std::string name, std::string arguments = "{}") {
  return LLMToolCall{std::move(id), std::move(name), std::move(arguments)};
}

// Turns an event into a short word so that a test can compare a whole run as a list of strings. A
// suspension also carries its ID, and a kind without a word of its own becomes "other", so an
// unexpected event still shows up in the comparison instead of vanishing.
std::string describe(const AgentLoopEvent& event) {
  if (event.as<AgentLoopEvent::Started>()) return "started";
  if (event.as<AgentLoopEvent::ToolCallsReceived>()) return "toolCallsReceived";
  if (const auto* suspended = event.as<AgentLoopEvent::Suspended>())
    return "suspended " + suspended->suspension.suspensionID;
  if (event.as<AgentLoopEvent::Completed>()) return "completed";
  if (event.as<AgentLoopEvent::Failed>()) return "failed";
  if (event.as<AgentLoopEvent::Cancelled>()) return "cancelled";
  return "other";
}

// What a started operation has come to. While both fields are empty the operation is still
// waiting, for instance at a gate, on a held read or for a tool result that nobody has reported;
// the tests rely on that state as much as on the outcome.
struct Pending {
  std::optional<AgentLoopOutcome> outcome;
  std::exception_ptr error;
};

// A complete engine on scripted parts, driven by hand: work moves only when a test runs the main
// actor. The members are initialised in the order they stand, and later ones use earlier ones (the
// loop needs the store, the model and the tools; the observers need the loop), so moving a
// declaration up can hand a null pointer to another.
struct EngineTest : ::testing::Test {
  ScopedMainActor main;
  std::shared_ptr<DefaultMessageManager> messages = std::make_shared<DefaultMessageManager>();
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(kivo::test::makeTempDirectory("engine"));
  std::shared_ptr<StreamingScriptedLLMManager> llm = std::make_shared<StreamingScriptedLLMManager>();
  std::shared_ptr<ScriptedToolManager> tools = std::make_shared<ScriptedToolManager>();
  std::shared_ptr<DefaultMessageStreamingProviding> streaming = std::make_shared<DefaultMessageStreamingProviding>();
  UUID conversation = conversations->createConversation("Test", std::nullopt, std::nullopt, std::nullopt);
  // The tests insert and read rows through `messages`, and the loop goes through this wrapper.
  // Holding the wrapper's reads therefore stops the loop in mid-step while the assertions can
  // still look at the history.
  std::shared_ptr<FlakyMessageStore> store = std::make_shared<FlakyMessageStore>(messages);  // what the loop uses
  std::shared_ptr<AgentLoopManager> loop =
      AgentLoopManager::make({store, llm, tools, streaming, conversations, nullptr, nullptr});
  // This observer is handed the loop itself, so a test that replaces `loop` must make it again.
  // The job observer below reads the `loop` member at the time of the event and follows the
  // replacement without further work.
  std::shared_ptr<ToolManagerObserver> toolEvents = ToolManagerObserver::make(tools, loop);
  std::shared_ptr<kivo::provider_tool_manager::ToolJobObserverHandle> jobEvents =
      tools->addJobObserver([this](const auto& event) { loop->handleToolJobEvent(event); });
  std::shared_ptr<AgentLoopObserverHandle> recording =
      loop->addObserver([this](const AgentLoopEvent& event) { events.push_back(describe(event)); });
  // Kept as a member so that a test can cancel it; from then on announced batches are not executed
  // and the turn waits until the test reports the results.
  std::shared_ptr<AgentLoopObserverHandle> toolRuntime;
  std::vector<std::string> events;

  // The prompt is inserted while no message observer exists, so it starts no turn; a test starts
  // one itself. The autonomous level is the default here, and suspendOnApproval lowers it for the
  // tests that need an approval.
  void SetUp() override {
    conversations->setAutomationLevel(AutomationLevel::autonomous, conversation);
    // The two capabilities are what the early-start tests turn on: a streamed call of the
    // read-only tool may run before the answer is complete, and a call of the side-effect tool
    // waits for the whole answer.
    tools->registerTool(std::make_shared<FakeTool>("read_file", ToolExecutionCapability::parallelReadOnly), "test");
    tools->registerTool(std::make_shared<FakeTool>("run_command", ToolExecutionCapability::serialSideEffect), "test");
    messages->insertMessage(userMessage("Hello"), conversation);
    runAnnouncedBatches();
  }

  // The tool runtime's part: every announced batch runs through the tool manager.
  void runAnnouncedBatches() {
    // Subscribes to whatever `loop` is at this moment and replaces the handle held before. A test
    // that builds another loop has to call this again, or the calls announced by the new loop
    // would not be run.
    toolRuntime = loop->addObserver([this](const AgentLoopEvent& event) {
      const auto* received = event.as<AgentLoopEvent::ToolCallsReceived>();
      if (!received) return;
      std::vector<ToolCall> calls;
      for (const auto& call : received->toolCalls) {
        calls.push_back({.id = call.id, .name = call.name, .arguments = call.arguments});
      }
      // The calls and both IDs are copied into the task because `received` points into an event
      // that belongs to the observer call, while the batch may go on after that call returns. The
      // batch's return value is dropped: the loop learns of results through the tool manager's
      // events.
      spawn([tools = tools, calls, conversation = received->conversationID, turn = received->turnID]() -> Task<void> {
        (void)co_await tools->executeBatch(calls, ToolExecutionPolicy::autoExecute, conversation, turn);
      });
    });
  }

  // Builds the message without storing it. It carries the fixture's own conversation ID, so a
  // caller that wants it in another conversation must overwrite that field before inserting it.
  Message userMessage(std::string text) const {
    return Message{.id = UUID::random(),
                   .conversationID = conversation,
                   .role = MessageRole::user,
                   .content = std::move(text),
                   .createdAt = Date::now()};
  }
  // Runs an operation as far as it can go without outside help and hands back its state. The
  // shared `Pending` is owned by the task as well as by the caller, so an operation that is still
  // suspended on return can fill it in later, when the test opens a gate and runs the actor again.
  std::shared_ptr<Pending> start(std::function<Task<AgentLoopOutcome>()> operation) {
    auto pending = std::make_shared<Pending>();
    spawn([pending, operation]() -> Task<void> {
      try {
        pending->outcome = co_await operation();
      } catch (...) {
        // A refused request arrives as an exception inside the task, where no test could catch it.
        // Storing it lets the test tell a refusal (`error` set) from a turn that ended badly
        // (`outcome` of kind failed).
        pending->error = std::current_exception();
      }
    });
    main.runUntilIdle();
    return pending;
  }
  // Adds no prompt of its own: the turn works on what the history holds already, which is "Hello"
  // after SetUp.
  std::shared_ptr<Pending> startTurn() {
    return start([this] { return loop->runTurn(conversation); });
  }
  // A turn whose model asks for `calls` and then says "Done", with no tool runtime running them:
  // the test reports their ends itself.
  std::shared_ptr<Pending> startTurnOnUnrunCalls(std::vector<LLMToolCall> calls) {
    // Must come before the turn starts, since the batch is announced during startTurn. With the
    // runtime cancelled the calls stay open, and the turn returns with an empty outcome.
    toolRuntime->cancel();
    llm->script.push_back(ScriptedAnswer::toolCalls(std::move(calls)));
    llm->script.push_back(ScriptedAnswer::text("Done"));
    return startTurn();
  }
  // A suspension on an approval is named "userInput:" followed by the ID of the call that waits,
  // so "userInput:c1" answers call c1. Both strings are captured by value because the operation
  // can outlast this function.
  std::shared_ptr<Pending> resume(std::string suspensionID, std::string answer) {
    return start([this, suspensionID, answer] {
      return loop->resume(AgentTurnResumeRequest{suspensionID, answer}, conversation);
    });
  }
  // Approves c1 with the message reads held: only the resume's look for the held call comes back,
  // and the test opens the reads that follow (in `store->heldReads`) in the order it chooses.
  std::shared_ptr<Pending> approveHoldingLaterReads() {
    // Emptying the list first makes the indexes count from this resume: entry 0 is its look for
    // the held call, and the reads that the tests open themselves begin at entry 1.
    store->heldReads.clear();
    store->holdsReads = true;
    auto resumed = resume("userInput:c1", "允许");
    EXPECT_EQ(store->heldReads.size(), 1u);
    if (!store->heldReads.empty()) store->heldReads.front()->open();
    main.runUntilIdle();
    // Reads that start from here on pass straight through, while those already in `heldReads` stay
    // shut until the test opens them. Without this, the turn would stop again at its next look at
    // the history.
    store->holdsReads = false;
    return resumed;
  }
  // Gives copies in history order, a snapshot of the moment. After more work has run a test must
  // ask again to see the new state.
  std::vector<Message> withRole(MessageRole role) const {
    std::vector<Message> found;
    for (auto& message : messages->messages(conversation)) {
      if (message.role == role) found.push_back(message);
    }
    return found;
  }

  // Each tool row of the conversation as "<call id>=<content>", in order.
  std::vector<std::string> toolRows() const {
    std::vector<std::string> rows;
    // Relies on a tool row naming the call it answers; the optional is dereferenced without a
    // check. For call c1 a row reads "c1=ran run_command".
    for (const auto& message : withRole(MessageRole::tool)) rows.push_back(*message.toolCallID + "=" + message.content);
    return rows;
  }

  // A build-mode turn whose command waits for approval, with a read that the batch did not reach
  // (by default; `answer` may carry other calls).
  void suspendOnApproval(ScriptedAnswer answer = ScriptedAnswer::toolCalls({toolCall("c1", "run_command"),
                                                                            toolCall("c2", "read_file")})) {
    conversations->setAutomationLevel(AutomationLevel::build, conversation);
    // The two hooks have to agree on which tool waits: this one classifies the call, and `decide`
    // below supplies what the batch gives for it. The command yields the approval payload, and the
    // read yields "result of read_file", the text the row checks look for.
    tools->decision = [](const ToolCall& call) {
      return call.name == "run_command" ? ToolAuthorizationDecision::requiresUserApproval()
                                        : ToolAuthorizationDecision::autoApproved();
    };
    tools->decide = [](const ToolCall& call, ToolExecutionPolicy) {
      if (call.name == "run_command") return BatchToolResult::needsUserResponse(approvalPayload);
      return BatchToolResult::executed(ToolCallResult{.content = "result of " + call.name});
    };
    llm->script.push_back(std::move(answer));
    auto turn = startTurn();
    // The assertions need a function that returns void, and a failed one leaves this helper but
    // not the test that called it. The outcome is "suspended" rather than empty: runTurn has
    // returned, and resuming is a separate operation.
    ASSERT_EQ(turn->outcome, AgentLoopOutcome::suspended("awaiting user response"));
    ASSERT_EQ(loop->state(conversation), AgentLoopState::suspended);
  }
};

}  // namespace

// The first case needs two requests, the refused one and the repeat that is answered. The second
// also makes two: the repeat is refused as well, and the turn fails with one error row instead of
// trying a third time.
TEST_F(EngineTest, AContextOverflowIsSentOnceMore) {
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> answers;
    AgentLoopOutcome::Kind outcome;
    std::size_t errorRows;
  };
  // The wording counts, not the status alone: another test here answers with status 400 and the
  // text "bad", and that request is not repeated.
  const auto overflow = [] {
    return ScriptedAnswer::failure(VendorAPIError::httpStatus(400, "Prompt is too long: 210000 tokens"));
  };
  const std::vector<Case> cases{
      {"one overflow", {overflow(), ScriptedAnswer::text("short enough")}, AgentLoopOutcome::Kind::completed, 0},
      {"two overflows", {overflow(), overflow()}, AgentLoopOutcome::Kind::failed, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one conversation, so rows and recorded requests of the case before are
    // removed; otherwise the counts below would add up over the cases.
    messages->clearMessages(conversation);
    messages->insertMessage(userMessage("Hello"), conversation);
    llm->requests.clear();
    for (const auto& answer : c.answers) llm->script.push_back(answer);

    auto turn = startTurn();

    ASSERT_TRUE(turn->outcome);
    EXPECT_EQ(turn->outcome->kind(), c.outcome);
    EXPECT_EQ(llm->requests.size(), 2u);
    EXPECT_EQ(withRole(MessageRole::error).size(), c.errorRows);
    // An empty script shows that both answers of the case were taken, so the count of two requests
    // does not hide an answer left for the next case.
    EXPECT_TRUE(llm->script.empty());
  }
}

// Records what the loop reports after a response; prepares the history unchanged.
class RecordingContextProvider final : public kivo::provider_llm_context::LLMContextProviding {
 public:
  explicit RecordingContextProvider(std::shared_ptr<DefaultMessageManager> messages) : messages(std::move(messages)) {}
  Task<std::vector<Message>> prepareContext(kivo::provider_llm_context::LLMContextPreparationRequest request) override {
    co_return messages->messages(request.conversationID);
  }
  void recordActualInputTokens(std::int64_t actual, const kivo::provider_llm_context::LLMContextPreparationRequest&,
                               std::int64_t estimated) override {
    // Stored as (actual, estimated), in that order; the test reads `first` as the number the loop
    // reports as the real input size.
    reported.emplace_back(actual, estimated);
  }
  void noteContextLimitExceeded(const kivo::provider_llm_context::LLMContextPreparationRequest&) override {}
  std::shared_ptr<DefaultMessageManager> messages;
  std::vector<std::pair<std::int64_t, std::int64_t>> reported;
};

// The provider counts 5000 input tokens, but 1012 of them come from a message that a hook put in
// after the context was prepared. The context provider has to be told 5000 - 1012 = 3988; with the
// full 5000 it would take the hook's text for an error in its own estimate.
TEST_F(EngineTest, WhatHooksAddAfterPreparationIsNotLearntAsAnEstimateError) {
  auto context = std::make_shared<RecordingContextProvider>(messages);
  auto calibrated = AgentLoopManager::make({messages, llm, tools, streaming, conversations, context, nullptr});
  auto hooks = std::make_shared<kivo::provider_lifecycle_hooks::DefaultLifecycleHooksProvider>();
  // A rules section of 3000 bytes: 1000 tokens of text plus 12 for the message.
  auto rules = hooks->addWillSendToLLMHook([](kivo::provider_lifecycle_hooks::WillSendToLLMContext sent)
                                               -> Task<kivo::provider_lifecycle_hooks::WillSendToLLMContext> {
    // The size is chosen to give a round estimate: 3000 bytes at three bytes a token are 1000
    // tokens, and the message itself adds 12.
    sent.messages.insert(sent.messages.begin(), kivo::kit_llm::LLMMessage{.role = kivo::kit_llm::MessageRole::system,
                                                                          .content = std::string(3000, 'r')});
    co_return sent;
  });
  calibrated->setLifecycleHooks(hooks);
  auto answer = ScriptedAnswer::text("fine");
  answer.response.inputTokenCount = 5000;
  llm->script.push_back(answer);

  auto turn = start([&] { return calibrated->runTurn(conversation); });

  ASSERT_TRUE(turn->outcome);
  ASSERT_EQ(context->reported.size(), 1u);
  EXPECT_EQ(context->reported.front().first, 5000 - 1012);
  ASSERT_EQ(llm->requests.size(), 1u);
  // Shows that the rules did reach the model, as the first message. Otherwise a hook whose change
  // was lost could pass for one whose tokens were taken off.
  EXPECT_EQ(llm->requests.front().messages.front().content, std::string(3000, 'r'));
}

TEST_F(EngineTest, AnswerHooksSeeTheRequestEachAnswerCameFor) {
  auto hooks = std::make_shared<kivo::provider_lifecycle_hooks::DefaultLifecycleHooksProvider>();
  auto rules = hooks->addWillSendToLLMHook([](kivo::provider_lifecycle_hooks::WillSendToLLMContext sent)
                                               -> Task<kivo::provider_lifecycle_hooks::WillSendToLLMContext> {
    sent.messages.insert(sent.messages.begin(),
                         kivo::kit_llm::LLMMessage{.role = kivo::kit_llm::MessageRole::system, .content = "rules"});
    co_return sent;
  });
  std::vector<std::vector<kivo::kit_llm::LLMMessage>> seen;
  hooks->addDidReceiveLLMResponseHook(
      [&seen](kivo::provider_lifecycle_hooks::DidReceiveLLMResponseContext context) -> Task<void> {
        // The context is the hook's own copy, taken by value, so its messages can be moved out
        // instead of copied.
        seen.push_back(std::move(context.requestMessages));
        co_return;
      });
  loop->setLifecycleHooks(hooks);
  llm->script.push_back(ScriptedAnswer::toolCalls({toolCall("c1", "read_file")}));
  llm->script.push_back(ScriptedAnswer::text("Done"));

  auto turn = startTurn();

  ASSERT_TRUE(turn->outcome);
  ASSERT_EQ(llm->requests.size(), 2u);
  ASSERT_EQ(seen.size(), 2u);
  for (std::size_t index = 0; index < seen.size(); ++index) {
    // Compares what the answer hook was given with what the model received, request by request.
    // That includes the "rules" message, which exists only because the sending hook added it, so
    // the prepared context alone would not match.
    EXPECT_EQ(seen[index], llm->requests[index].messages) << "request " << index;
  }
  EXPECT_EQ(seen[0].front().content, "rules");
  // The first request holds the rules and the prompt. The second also holds the assistant's call
  // and the tool's result, so a hook that was handed the first request twice would fail here.
  EXPECT_GT(seen[1].size(), seen[0].size()) << "the second request carries the call and its result";
}

// Prepares only the user messages: the turn's earlier calls and results are stored but not sent.
class UserMessagesOnlyContextProvider final : public kivo::provider_llm_context::LLMContextProviding {
 public:
  explicit UserMessagesOnlyContextProvider(std::shared_ptr<DefaultMessageManager> messages)
      : messages(std::move(messages)) {}
  // Leaves out assistant and tool rows, so the model is not shown the call IDs it used earlier in
  // the turn, although the history still has them.
  Task<std::vector<Message>> prepareContext(kivo::provider_llm_context::LLMContextPreparationRequest request) override {
    std::vector<Message> users;
    for (const auto& message : messages->messages(request.conversationID))
      if (message.role == MessageRole::user) users.push_back(message);
    co_return users;
  }
  void recordActualInputTokens(std::int64_t, const kivo::provider_llm_context::LLMContextPreparationRequest&,
                               std::int64_t) override {}
  void noteContextLimitExceeded(const kivo::provider_llm_context::LLMContextPreparationRequest&) override {}
  std::shared_ptr<DefaultMessageManager> messages;
};

// The model gives "c1" twice within one turn. Looking for used IDs in the sent messages alone
// would miss the first one, and two stored calls would then share an ID and have their results
// mixed up; the loop has to compare with what the turn stored.
TEST_F(EngineTest, AnAnswerReusingAnIdOfTheTurnThatWasNotSentGetsANewOne) {
  // The engine of the test, with a context provider that leaves out the turn's calls.
  loop = AgentLoopManager::make(
      {store, llm, tools, streaming, conversations, std::make_shared<UserMessagesOnlyContextProvider>(messages), nullptr});
  toolEvents = ToolManagerObserver::make(tools, loop);
  // Subscribes the tool runtime to the new loop; the subscription made in SetUp belongs to the
  // loop that was just replaced.
  runAnnouncedBatches();
  llm->script.push_back(ScriptedAnswer::toolCalls({toolCall("c1", "read_file")}));
  llm->script.push_back(ScriptedAnswer::toolCalls({toolCall("c1", "read_file")}));
  llm->script.push_back(ScriptedAnswer::text("Done"));

  auto turn = startTurn();

  ASSERT_TRUE(turn->outcome);
  EXPECT_EQ(*turn->outcome, AgentLoopOutcome::completed());
  ASSERT_EQ(llm->requests.size(), 3u);
  for (const auto& message : llm->requests[1].messages) EXPECT_FALSE(message.toolCalls) << "c1 is not sent again";
  const auto rows = toolRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "c1=result of read_file");
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix. The rest of the new ID is left open.
  EXPECT_EQ(rows[1].rfind("call_kivo_", 0), 0u) << rows[1];
}

TEST_F(EngineTest, AnApprovedCallRunsAndTheTurnGoesOnToTheModel) {
  suspendOnApproval();
  EXPECT_EQ(events, (std::vector<std::string>{"started", "toolCallsReceived", "suspended userInput:c1"}));
  // The value is copied on purpose: withRole returns a temporary vector, and a reference into it
  // would dangle once this statement ends.
  const auto held = withRole(MessageRole::assistant).at(0).toolCalls->at(0);
  EXPECT_EQ(held.authorizationState, "pendingAuthorization");
  ASSERT_TRUE(held.result);
  // While it waits, the call already has a result, marked as awaiting the user. Code that takes
  // the presence of a result to mean that the call is finished would go wrong here.
  EXPECT_TRUE(held.result->awaitingUserResponse);

  // The read that the batch did not reach runs after the answer; then the model answers.
  llm->script.push_back(ScriptedAnswer::text("All done"));
  auto resumed = resume("userInput:c1", "允许");

  ASSERT_FALSE(resumed->error);
  EXPECT_EQ(resumed->outcome, AgentLoopOutcome::completed());
  ASSERT_EQ(tools->approvals.size(), 1u);
  EXPECT_EQ(tools->approvals[0].call.id, "c1");
  EXPECT_EQ(toolRows(), (std::vector<std::string>{"c1=ran run_command", "c2=result of read_file"}));
  // One request came before the suspension and one after both calls had their rows. The resume
  // itself does not ask the model again until the read that was left over has run too.
  EXPECT_EQ(llm->requests.size(), 2u);
  EXPECT_EQ(loop->state(conversation), AgentLoopState::completed);
}

// The tool manager reports an approved run to the loop before it answers the resume that asked for
// it; each of the two looks at the history that follow may come back first.
TEST_F(EngineTest, AnApprovedRunIsStoredAndSentOnceWhicheverReadComesBackFirst) {
  // With this set, the result of the approved run reaches the loop on two paths, the tool
  // manager's report and the return value of the approval. Either one may find no row for c1 yet,
  // so the loop must see to it that only one of them writes it.
  tools->reportsApprovedRuns = true;
  for (const bool reportFirst : {true, false}) {
    SCOPED_TRACE(reportFirst ? "the report's read first" : "the resume's read first");
    messages->clearMessages(conversation);
    messages->insertMessage(userMessage("Hello"), conversation);
    llm->requests.clear();
    suspendOnApproval();
    llm->script.push_back(ScriptedAnswer::text("All done"));

    auto resumed = approveHoldingLaterReads();
    // The resume's look for a tool row of the call, then the report's look for the assistant's call.
    ASSERT_EQ(store->heldReads.size(), 3u);
    // Entry 1 is the resume's read and entry 2 the report's. Running the actor between the two
    // openings lets the first path finish its work before the other comes back with what it read.
    store->heldReads[reportFirst ? 2 : 1]->open();
    main.runUntilIdle();
    store->heldReads[reportFirst ? 1 : 2]->open();
    main.runUntilIdle();

    EXPECT_EQ(resumed->outcome, AgentLoopOutcome::completed());
    EXPECT_EQ(toolRows(), (std::vector<std::string>{"c1=ran run_command", "c2=result of read_file"}));
    EXPECT_EQ(withRole(MessageRole::assistant).at(0).toolCalls->at(0).authorizationState, "userApproved");
    ASSERT_EQ(llm->requests.size(), 2u);
    // Collects the call IDs that tool messages in the second request answer. A duplicate row would
    // appear as "c1" twice, which the check of the stored rows alone would not show for the
    // request.
    std::vector<std::string> sent;
    for (const auto& message : llm->requests[1].messages) {
      if (message.toolCallID) sent.push_back(*message.toolCallID);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"c1", "c2"}));
  }
}

// A read started while the answer streamed ends while the approved command runs: its result is
// stored once and the read is not run again.
TEST_F(EngineTest, ACallWhoseJobEndsWhileAnApprovalRunsIsNotRunAgain) {
  // c2 is already complete in the stream and read-only, so it starts as a job of its own before
  // the answer ends. The batch that follows holds just c1, the command that waits for approval.
  suspendOnApproval(ScriptedAnswer{
      .chunks = {LLMStreamChunk{.toolCalls = std::vector<LLMToolCall>{toolCall("c2", "read_file")}}},
      .response = LLMResponse{.toolCalls = std::vector<LLMToolCall>{toolCall("c1", "run_command"),
                                                                    toolCall("c2", "read_file")}}});
  ASSERT_EQ(tools->submitted.size(), 1u);
  // Keeps the approved command running until the test opens the gate, which makes room for the
  // read to end in the middle of it.
  tools->approvalGate = std::make_shared<Gate>();
  llm->script.push_back(ScriptedAnswer::text("All done"));

  auto resumed = resume("userInput:c1", "允许");
  tools->finishJob(tools->submitted[0], ToolCallResult{.content = "early"});
  main.runUntilIdle();
  tools->approvalGate->open();
  main.runUntilIdle();

  EXPECT_EQ(resumed->outcome, AgentLoopOutcome::completed());
  // The rows stand in the order in which the calls ended, not in the order of the answer: c2
  // finished behind the closed gate and c1 after it.
  EXPECT_EQ(toolRows(), (std::vector<std::string>{"c2=early", "c1=ran run_command"}));
  // The one batch is that of c1 from before the suspension. If the resume took c2 for a call that
  // had not run, a second batch would be listed here.
  ASSERT_EQ(tools->batches.size(), 1u);
  EXPECT_EQ(tools->batches[0].calls.size(), 1u);
}

// A cancel while the resume looks for a tool row of the answered call: the turn stays cancelled and
// the call keeps the one row the cancel gave it.
TEST_F(EngineTest, ACancelWhileTheResumeReadsTheHistoryEndsTheTurn) {
  suspendOnApproval();
  auto resumed = approveHoldingLaterReads();
  ASSERT_EQ(store->heldReads.size(), 2u);

  // Cancels while the resume is held at its read. The cancel closes both calls first, and the read
  // then comes back to a turn that has ended; going on from there would write a second row for c1
  // or run c2.
  loop->cancel(conversation);
  main.runUntilIdle();
  store->heldReads[1]->open();
  main.runUntilIdle();

  EXPECT_EQ(resumed->outcome, AgentLoopOutcome::cancelled());
  EXPECT_EQ(loop->state(conversation), AgentLoopState::cancelled);
  EXPECT_EQ(toolRows(), (std::vector<std::string>{std::string("c1=") + stoppedText, std::string("c2=") + stoppedText}));
  // Both counts date from before the suspension: the batch that asked for approval and the request
  // that brought the calls.
  EXPECT_TRUE(tools->batches.size() == 1u && llm->requests.size() == 1u) << "nothing ran after the cancel";
}

// Covers two refusals: no turn has run at all, and a turn waits but under another ID. In the
// second case the waiting turn must come through unharmed, so that the right answer can still be
// given.
TEST_F(EngineTest, AResumeThatMatchesNoSuspensionIsRefused) {
  auto unknown = resume("userInput:c1", "yes");
  EXPECT_TRUE(unknown->error);

  suspendOnApproval();
  events.clear();
  auto wrong = resume("userInput:other", "yes");
  ASSERT_TRUE(wrong->error);
  // Rethrows the stored exception to check its type, since an exception_ptr cannot be inspected
  // directly.
  EXPECT_THROW(std::rethrow_exception(wrong->error), AgentLoopError);
  // The suspension is announced again and stays.
  EXPECT_EQ(events, std::vector<std::string>{"suspended userInput:c1"});
  EXPECT_EQ(loop->state(conversation), AgentLoopState::suspended);
  EXPECT_TRUE(tools->approvals.empty());
}

TEST_F(EngineTest, CancellingAWaitingTurnRejectsTheApprovalAndClosesEveryOpenCall) {
  suspendOnApproval();
  events.clear();
  // Taken before the cancel, so that the tool manager's list of cancelled turns is compared with
  // the turn that was really waiting.
  const auto turnID = loop->currentTurnID(conversation);

  loop->cancel(conversation);
  main.runUntilIdle();

  EXPECT_EQ(loop->state(conversation), AgentLoopState::cancelled);
  EXPECT_EQ(events, std::vector<std::string>{"cancelled"});
  const auto held = withRole(MessageRole::assistant).at(0).toolCalls->at(0);
  EXPECT_EQ(held.authorizationState, "userRejected");
  EXPECT_EQ(held.result->content, stoppedText);
  // c2 had not started, yet it gets a row as well. With that, both calls of the stored answer have
  // a result and the history can be sent to a model later without an open call.
  EXPECT_EQ(toolRows(), (std::vector<std::string>{std::string("c1=") + stoppedText, std::string("c2=") + stoppedText}));
  EXPECT_EQ(tools->cancelledTurns, std::vector<UUID>{*turnID});

  loop->cancel(conversation);
  main.runUntilIdle();
  EXPECT_EQ(events, std::vector<std::string>{"cancelled"}) << "an ended turn is not cancelled again";
}

// The gate is not opened anywhere in this test, so cancelAndWait has to come back although the
// model's answer is still outstanding. The text streamed so far, "Par", must not turn into a
// stored answer.
TEST_F(EngineTest, CancelAndWaitDuringTheStreamStoresNothingAndClosesTheRow) {
  auto gate = std::make_shared<Gate>();
  llm->script.push_back(ScriptedAnswer{
      .chunks = {LLMStreamChunk{.content = "Par"}}, .response = LLMResponse{.content = "Partial"}, .gate = gate});
  auto turn = startTurn();
  ASSERT_TRUE(gate->isWaiting());
  auto again = startTurn();
  // A second turn for a busy conversation ends at once with a failed outcome instead of an
  // exception, and the turn that runs is left as it was.
  EXPECT_EQ(again->outcome, AgentLoopOutcome::failed("turn already running"));

  bool waited = false;
  spawn([&]() -> Task<void> {
    co_await loop->cancelAndWait(conversation);
    waited = true;
  });
  main.runUntilIdle();

  EXPECT_TRUE(waited);
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::cancelled());
  EXPECT_TRUE(withRole(MessageRole::assistant).empty());
  EXPECT_FALSE(streaming->streamingMessage(conversation));
}

// The stored answer keeps the raw events of a streamed response as the one JSON array they write,
// and none for a response without them.
TEST_F(EngineTest, TheStoredAnswerKeepsTheStreamsRawEventsAsOneText) {
  using kivo::kit_llm::LLMRawStreamEvents;
  // Writes the elements without the surrounding brackets; the first case expects them to be added
  // around this text. The escaped quote inside the first element has to pass through unchanged.
  struct Events final : LLMRawStreamEvents::Unwritten {
    void write(std::string& text) const override { text += R"("a\"b","c")"; }
  };
  // The last two cases keep apart two kinds of nothing: a streamed response with no events is
  // stored as "[]", and a response that was not streamed has no value at all.
  struct Case {
    const char* name;
    std::optional<LLMRawStreamEvents> raw;
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases{
      {"events", LLMRawStreamEvents(std::make_shared<const Events>()), R"(["a\"b","c"])"},
      {"no events", LLMRawStreamEvents(), "[]"},
      {"not streamed", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages->clearMessages(conversation);
    messages->insertMessage(userMessage("Hello"), conversation);
    llm->script.push_back(ScriptedAnswer{.response = LLMResponse{.content = "Hi", .rawStreamEventsJSON = c.raw}});
    auto turn = startTurn();
    ASSERT_EQ(turn->outcome, AgentLoopOutcome::completed());
    const auto answers = withRole(MessageRole::assistant);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].rawStreamEventsJSON, c.stored);
  }
}

// A batch that reports fewer results than it had calls does not leave the others waiting.
TEST_F(EngineTest, CallsABatchGaveNoResultForAreClosedAsFailed) {
  auto turn = startTurnOnUnrunCalls({toolCall("c1", "read_file"), toolCall("c2", "read_file")});
  ASSERT_FALSE(turn->outcome);
  const auto turnID = loop->currentTurnID(conversation);

  // Results belong to calls by position: the single result goes to c1, and c2 at index 1 has none.
  // The turn waits for both, so without an error result for c2 it would not go on.
  tools->send(ToolManagerEvent{
      ToolManagerEvent::BatchCompleted{conversation,
                                       turnID,
                                       {ToolCall{.id = "c1", .name = "read_file", .arguments = "{}"},
                                        ToolCall{.id = "c2", .name = "read_file", .arguments = "{}"}},
                                       {BatchToolResult::executed(ToolCallResult{.content = "one"})}}});
  main.runUntilIdle();

  EXPECT_EQ(turn->outcome, AgentLoopOutcome::completed());
  // Dereferencing and copying in one statement takes the calls out of the temporary messages,
  // which are gone on the next line.
  const auto calls = *withRole(MessageRole::assistant).at(0).toolCalls;
  EXPECT_EQ(calls.at(0).result->content, "one");
  ASSERT_TRUE(calls.at(1).result);
  EXPECT_TRUE(calls.at(1).result->isError);
  const auto toolMessages = withRole(MessageRole::tool);
  ASSERT_EQ(toolMessages.size(), 2u);
  EXPECT_TRUE(toolMessages[1].isError);
  EXPECT_EQ(llm->requests.size(), 2u);
}

// The tool manager reports each job's end before its batch is over; the result the turn goes on
// with is the one stored on the assistant's call, where the editor and a later turn read it.
TEST_F(EngineTest, AResultReportedForAJobIsStoredOnTheAssistantsCall) {
  auto turn = startTurnOnUnrunCalls({toolCall("c1", "read_file"), toolCall("c2", "run_command")});
  ASSERT_FALSE(turn->outcome);

  const auto jobOf = [this](std::string id, std::string name) {
    kivo::provider_tool_manager::ToolJob job;
    // The job's ID has to be built before `id` is moved into the tool call below; afterwards the
    // string's content is unspecified.
    job.id = "job-" + id;
    job.conversationID = conversation;
    job.turnID = loop->currentTurnID(conversation);
    job.toolCall = ToolCall{.id = std::move(id), .name = std::move(name), .arguments = "{}"};
    return job;
  };
  // No batch completion is sent in this test. The two job ends alone must bring the results onto
  // the calls and let the turn continue, for the error result of c2 just as for the good one of
  // c1.
  tools->finishJob(jobOf("c1", "read_file"), ToolCallResult{.content = "the notes"});
  tools->finishJob(jobOf("c2", "run_command"), ToolCallResult{.content = "exit 1", .isError = true});
  main.runUntilIdle();

  EXPECT_EQ(turn->outcome, AgentLoopOutcome::completed());
  const auto calls = *withRole(MessageRole::assistant).at(0).toolCalls;
  ASSERT_TRUE(calls.at(0).result);
  EXPECT_EQ(calls[0].result->content, "the notes");
  EXPECT_FALSE(calls[0].result->isError);
  ASSERT_TRUE(calls.at(1).result);
  EXPECT_EQ(calls[1].result->content, "exit 1");
  EXPECT_TRUE(calls[1].result->isError);
  EXPECT_EQ(withRole(MessageRole::tool).size(), 2u);
}

// Follows a call from its early start to the final answer. If the answer confirms the same
// arguments, the early result is used and no batch runs; if the arguments differ, the early job is
// cancelled and the call runs again in a batch with the final ones.
TEST_F(EngineTest, ReadOnlyCallsStartWhileTheModelStreams) {
  struct Case {
    const char* name;
    std::string finalArguments;
    bool reused;
  };
  const std::vector<Case> cases{
      {"the same call with blanks around its arguments", "  {\"path\":\"a\"}\n", true},
      {"other arguments", "{\"path\":\"b\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools->submitted.clear();
    tools->cancelledJobs.clear();
    tools->batches.clear();
    auto gate = std::make_shared<Gate>();
    // Three calls arrive in the first chunk: c1 is complete and read-only, w1 has side effects,
    // and the JSON of p1 is cut off. Just c1 may start. The second chunk repeats c1, which must
    // not start it twice.
    llm->script.push_back(ScriptedAnswer{
        .chunks = {LLMStreamChunk{.toolCalls = std::vector<LLMToolCall>{toolCall("c1", "read_file", "{\"path\":\"a\"}"),
                                                                        toolCall("w1", "run_command", "{}"),
                                                                        toolCall("p1", "read_file", "{\"pa")}},
                   LLMStreamChunk{.toolCalls =
                                      std::vector<LLMToolCall>{toolCall("c1", "read_file", "{\"path\":\"a\"}")}}},
        .response = LLMResponse{.toolCalls = std::vector<LLMToolCall>{toolCall("c1", "read_file", c.finalArguments)}},
        .gate = gate});
    llm->script.push_back(ScriptedAnswer::text("Done"));

    auto turn = startTurn();
    // Only the complete read-only call started, once.
    ASSERT_EQ(tools->submitted.size(), 1u);
    EXPECT_EQ(tools->submitted[0].toolCall.id, "c1");
    // The job ends while the model is still streaming, so the early result has to be kept until
    // the final answer shows whether it can be used.
    tools->finishJob(tools->submitted[0], ToolCallResult{.content = "early"});
    gate->open();
    main.runUntilIdle();

    EXPECT_EQ(turn->outcome, AgentLoopOutcome::completed());
    EXPECT_EQ(tools->batches.empty(), c.reused);
    EXPECT_EQ(tools->cancelledJobs.empty(), c.reused);
    const auto toolMessages = withRole(MessageRole::tool);
    ASSERT_FALSE(toolMessages.empty());
    // The history is not cleared between the cases, so the last tool row is the one this case
    // wrote: "early" when the job was reused and "result of read_file" when the batch ran path
    // "b".
    EXPECT_EQ(toolMessages.back().content, c.reused ? "early" : "result of read_file");
  }
}

// The early job belongs to an answer that does not arrive. The test leaves the job unfinished, so
// the loop itself has to cancel it and drop its record of it, or the job would go on for a turn
// that has failed.
TEST_F(EngineTest, AFailedRequestCancelsTheEarlyJobs) {
  auto gate = std::make_shared<Gate>();
  llm->script.push_back(ScriptedAnswer{
      .chunks = {LLMStreamChunk{.toolCalls = std::vector<LLMToolCall>{toolCall("c1", "read_file", "{}")}}},
      .error = std::make_exception_ptr(VendorAPIError::requestFailed("gone")),
      .gate = gate});
  auto turn = startTurn();
  gate->open();
  main.runUntilIdle();

  // The reason is the text the error row shows, which the protocol server hands to the editor.
  const auto errors = withRole(MessageRole::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(turn->outcome, AgentLoopOutcome::failed(errors[0].content));
  EXPECT_EQ(tools->cancelledJobs, std::vector<std::string>{"job-c1"});
  EXPECT_TRUE(loop->runtime(conversation)->speculativeToolCalls.empty());
  ASSERT_TRUE(loop->lastFailure(conversation));
  EXPECT_EQ(loop->lastFailure(conversation)->providerID, "fake");
}

// A prompt whose turn failed before any answer stays in the history; the model sees it and the
// next prompt as one turn, never as two user turns in a row.
TEST_F(EngineTest, APromptLeftUnansweredIsSentJoinedWithTheNextOne) {
  llm->script.push_back(ScriptedAnswer{.error = std::make_exception_ptr(VendorAPIError::httpStatus(400, "bad"))});
  ASSERT_EQ(startTurn()->outcome->kind(), AgentLoopOutcome::Kind::failed);
  messages->insertMessage(userMessage("And now?"), conversation);
  llm->script.push_back(ScriptedAnswer::text("Answered"));
  ASSERT_EQ(startTurn()->outcome, AgentLoopOutcome::completed());

  ASSERT_EQ(llm->requests.size(), 2u);
  const auto& sent = llm->requests[1].messages;
  // The history holds "Hello", an error row and "And now?", yet one message is sent: the error row
  // is left out, and the two prompts next to each other are joined with a blank line. Storage
  // still keeps them as two rows.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].role, kivo::kit_llm::MessageRole::user);
  EXPECT_EQ(sent[0].content, "Hello\n\nAnd now?");
  EXPECT_EQ(withRole(MessageRole::user).size(), 2u);
}

// Three attempts: before any turn, with an ID that is not the failed turn's, and with the right
// ID. The first two are refused with an error, and the refusal leaves the failed turn open to the
// real retry.
TEST_F(EngineTest, OnlyTheFailedLastTurnCanBeRetried) {
  auto neverRan = start([this] { return loop->retryFailedTurn(conversation, UUID::random()); });
  EXPECT_TRUE(neverRan->error);
  llm->script.push_back(ScriptedAnswer::failure(VendorAPIError::requestFailed("down")));
  (void)startTurn();
  const auto failed = *loop->currentTurnID(conversation);

  auto older = start([this] { return loop->retryFailedTurn(conversation, UUID::random()); });
  EXPECT_TRUE(older->error);
  llm->script.push_back(ScriptedAnswer::text("fine"));
  auto retried = start([this, failed] { return loop->retryFailedTurn(conversation, failed); });
  EXPECT_EQ(retried->outcome, AgentLoopOutcome::completed());
  // A retry runs under a new turn ID, so the failed ID is saved beforehand and cannot be used to
  // find the retried turn.
  EXPECT_NE(loop->currentTurnID(conversation), failed);
}

TEST_F(EngineTest, UserMessagesStartOneTurnUnlessAutoReplyIsOff) {
  auto observer = MessageObserver::make(messages, loop);
  auto gate = std::make_shared<Gate>();
  // The gate keeps the first turn running while the other messages arrive; without it the turn
  // would be over before "two" is inserted and would prove nothing about a busy conversation.
  llm->script.push_back(ScriptedAnswer{.response = LLMResponse{.content = "Hi"}, .gate = gate});

  messages->insertMessage(userMessage("one"), conversation);
  main.runUntilIdle();
  messages->insertMessage(userMessage("two"), conversation);
  messages->insertMessage(Message{.id = UUID::random(),
                                  .conversationID = conversation,
                                  .role = MessageRole::assistant,
                                  .content = "x",
                                  .createdAt = Date::now()},
                          conversation);
  main.runUntilIdle();
  EXPECT_EQ(llm->requests.size(), 1u);
  gate->open();
  main.runUntilIdle();

  loop->setAutoReplySuppressed(true, conversation);
  messages->insertMessage(userMessage("three"), conversation);
  main.runUntilIdle();
  // Still one request: "three" started nothing because auto-reply was off, and "two", which came
  // during the turn, did not start one after the turn ended either.
  EXPECT_EQ(llm->requests.size(), 1u);
  observer->cancel();
}

// A new message answers a pending ask_user question as skipped; a pending approval is left alone.
TEST_F(EngineTest, AUserMessageSkipsAPendingQuestionButNotAnApproval) {
  struct Case {
    const char* tool;
    std::size_t answers;
  };
  for (const auto& c : {Case{"ask_user", 1}, Case{"run_command", 0}}) {
    SCOPED_TRACE(c.tool);
    tools->approvals.clear();
    // Both cases return the same question payload, so the payload cannot be what tells them apart.
    // The difference between ask_user and run_command lies in the tool's name.
    tools->decide = [](const ToolCall&, ToolExecutionPolicy) {
      return BatchToolResult::needsUserResponse(R"({"kind":"question","question":"Which one?"})");
    };
    llm->script.push_back(ScriptedAnswer::toolCalls({toolCall(std::string("q-") + c.tool, c.tool)}));
    auto turn = startTurn();
    ASSERT_EQ(loop->state(conversation), AgentLoopState::suspended);
    // Made after the turn is suspended, so the first message the observer sees is the one that
    // should or should not skip the question.
    auto observer = MessageObserver::make(messages, loop);
    llm->script.push_back(ScriptedAnswer::text("Moving on"));

    messages->insertMessage(userMessage("never mind"), conversation);
    main.runUntilIdle();

    ASSERT_EQ(tools->approvals.size(), c.answers);
    if (c.answers) {
      EXPECT_EQ(tools->approvals[0].answer, MessageObserver::skipAnswer);
      EXPECT_EQ(loop->state(conversation), AgentLoopState::completed);
    } else {
      EXPECT_EQ(loop->state(conversation), AgentLoopState::suspended);
      loop->cancel(conversation);
      // In the approval case nobody asked the model again, so "Moving on" is still queued; left
      // there, it would answer a later request in place of the right script.
      llm->script.clear();
    }
    observer->cancel();
    main.runUntilIdle();
  }
}

// A hostile answer: more calls than one answer may run, and a call whose arguments are too long to
// keep. The calls that do not run are in the stored answer with an error result and answered by a
// tool message each (of the calls past the bound only the first, whose error counts the rest); only
// the first calls of the answer reach the tool runtime, or start early; the turn goes on to the
// model, which reads why.
TEST_F(EngineTest, CallsPastTheBoundsOfAnAnswerAreAnsweredWithAnErrorAndNeverRun) {
  const std::size_t bound = AgentLoopManager::maximumToolCallsPerAnswer;
  // The filler alone is as long as the limit, so the JSON around it puts the arguments 14 bytes
  // over.
  const std::string tooLong = "{\"content\":\"" + std::string(LLMToolCall::maximumArgumentBytes, 'x') + "\"}";
  struct Case {
    const char* name;
    std::vector<LLMToolCall> calls;
    std::size_t stored;
    std::size_t run;
    std::vector<std::pair<std::size_t, std::string>> refused;  // index, its error
  };
  std::vector<LLMToolCall> many;
  // Five calls over the bound: the first `bound` run, the next one is stored with the error, and 5
  // - 1 = 4 appear just as a number in that error's text. This is why the first case stores bound
  // + 1 calls and runs `bound`.
  for (std::size_t index = 0; index < bound + 5; ++index) many.push_back(toolCall("c" + std::to_string(index), "read_file"));
  const std::vector<Case> cases{
      {"more calls than an answer runs", many, bound + 1, bound, {{bound, AgentLoopManager::tooManyToolCallsText(bound + 5)}}},
      {"arguments too long to keep",
       {toolCall("big", "run_command", tooLong)},
       1,
       0,
       {{0, AgentLoopManager::oversizedArgumentsText(tooLong.size())}}},
      {"arguments a provider left out for their length",
       {toolCall("w1", "run_command"), toolCall("big", "run_command", LLMToolCall::omittedArguments(52428800))},
       2,
       1,
       {{1, AgentLoopManager::oversizedArgumentsText(52428800)}}},
  };
  EXPECT_NE(AgentLoopManager::tooManyToolCallsText(bound + 5).find("the 4 after it were not run"), std::string::npos);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages->clearMessages(conversation);
    messages->insertMessage(userMessage("Hello"), conversation);
    llm->requests.clear();
    tools->batches.clear();
    tools->submitted.clear();
    // Every call streams in as complete first, as a vendor would send it.
    std::vector<LLMStreamChunk> streamed;
    for (const auto& call : c.calls) streamed.push_back(LLMStreamChunk{.toolCalls = std::vector<LLMToolCall>{call}});
    llm->script.push_back(ScriptedAnswer{.chunks = streamed, .response = LLMResponse{.toolCalls = c.calls}});
    llm->script.push_back(ScriptedAnswer::text("Understood"));

    auto turn = startTurn();
    // Goes through a copy, so that a change to the `submitted` list while a job ends cannot
    // invalidate the loop.
    for (const auto& job : std::vector(tools->submitted)) tools->finishJob(job, ToolCallResult{.content = "early"});
    main.runUntilIdle();

    EXPECT_EQ(turn->outcome, AgentLoopOutcome::completed());
    EXPECT_LE(tools->submitted.size(), std::min(bound, c.calls.size())) << "calls started early";
    // A call may run early as a job or later in a batch, and which way it takes is not fixed here.
    // The sum of both is what must match: a refused call would raise it, and a call run both ways
    // would be counted twice.
    std::size_t ran = tools->submitted.size();
    for (const auto& batch : tools->batches) ran += batch.calls.size();
    EXPECT_EQ(ran, c.run);
    const auto stored = *withRole(MessageRole::assistant).at(0).toolCalls;
    ASSERT_EQ(stored.size(), c.stored);
    std::map<std::string, std::string> toolMessages;
    for (const auto& message : withRole(MessageRole::tool)) toolMessages[*message.toolCallID] = message.content;
    EXPECT_EQ(toolMessages.size(), c.stored) << "every stored call is answered";
    for (const auto& [index, error] : c.refused) {
      const auto& call = stored.at(index);
      ASSERT_TRUE(call.result);
      EXPECT_TRUE(call.result->isError);
      EXPECT_EQ(call.result->content, error);
      EXPECT_EQ(toolMessages[call.id], error);
      // The refused arguments are replaced by something short in the stored call, so that an
      // oversized text does not stay in the history and travel with later requests.
      EXPECT_LE(call.arguments.size(), 64u) << "arguments too long are not kept";
    }
    ASSERT_EQ(llm->requests.size(), 2u);
  }
}

namespace {

// What the model was sent, one line per message, for comparing two requests.
std::vector<std::string> sentLines(const kivo::kit_llm::LLMRequest& request) {
  std::vector<std::string> lines;
  for (const auto& message : request.messages) {
    std::string line = std::to_string(static_cast<int>(message.role)) + "|" + message.content;
    if (message.toolCallID) line += "|answers " + *message.toolCallID;
    if (message.toolCalls) {
      for (const auto& call : *message.toolCalls) line += "|call " + call.id + " " + call.name;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

// Conversations whose turns ended longest ago lose their runtime beyond the limit; a turn that still
// runs keeps its own, and a dropped conversation's next turn sends exactly what it would have sent
// had it kept its runtime: the history with its calls and results.
TEST_F(EngineTest, RuntimesOfConversationsIdleLongestAreDroppedAndTheirNextTurnIsUnchanged) {
  const auto newConversation = [this](const std::string& text) {
    const auto id = conversations->createConversation("Other", std::nullopt, std::nullopt, std::nullopt);
    conversations->setAutomationLevel(AutomationLevel::autonomous, id);
    auto message = userMessage(text);
    // userMessage stamps the fixture's conversation, so the ID is replaced before the message goes
    // into the new one.
    message.conversationID = id;
    messages->insertMessage(message, id);
    return id;
  };
  const auto say = [this](UUID id, const std::string& text) {
    auto message = userMessage(text);
    message.conversationID = id;
    messages->insertMessage(message, id);
  };
  const auto runTurn = [this](UUID id) { return start([this, id] { return loop->runTurn(id); }); };
  // A first turn with a call and its result, then a second prompt; gives the second turn's request.
  const auto twoTurns = [&](UUID id, const std::string& callID, const std::function<void()>& between) {
    llm->script.push_back(ScriptedAnswer::toolCalls({toolCall(callID, "read_file")}));
    llm->script.push_back(ScriptedAnswer::text("Read it"));
    EXPECT_EQ(runTurn(id)->outcome, AgentLoopOutcome::completed());
    between();
    say(id, "And again?");
    llm->script.push_back(ScriptedAnswer::text("Again"));
    EXPECT_EQ(runTurn(id)->outcome, AgentLoopOutcome::completed());
    return sentLines(llm->requests.back());
  };

  // Without a drop in between, as the reference.
  const auto kept = newConversation("Hello");
  const auto reference = twoTurns(kept, "k1", [] {});
  ASSERT_EQ(reference.size(), 5u);  // prompt, call, result, answer, prompt

  loop->setIdleRuntimeLimit(2);
  // The one runtime is that of `kept`; the fixture's own conversation has not run a turn in this
  // test and has none.
  EXPECT_EQ(loop->runtimeCount(), 1u);
  const auto dropped = newConversation("Hello");
  const auto afterDrop = twoTurns(dropped, "d1", [&] {
    EXPECT_EQ(loop->state(dropped), AgentLoopState::completed);
    // A turn left waiting on the model keeps its runtime while two others end.
    auto gate = std::make_shared<Gate>();
    // The slow turn starts before the next answers are queued, so it takes the gated one, and
    // "One" and "Two" are left for the turns that follow.
    llm->script.push_back(ScriptedAnswer{.response = LLMResponse{.content = "Late"}, .gate = gate});
    const auto waiting = newConversation("Slow");
    auto slow = runTurn(waiting);
    for (const char* text : {"One", "Two"}) {
      llm->script.push_back(ScriptedAnswer::text(text));
      EXPECT_EQ(runTurn(newConversation(text))->outcome, AgentLoopOutcome::completed());
    }
    EXPECT_FALSE(loop->runtime(dropped));
    // Without a runtime the state reads idle, no longer completed: the end of the last turn is not
    // remembered once the runtime is gone.
    EXPECT_EQ(loop->state(dropped), AgentLoopState::idle);
    ASSERT_TRUE(loop->runtime(waiting));
    EXPECT_TRUE(loop->hasActiveTurn(waiting));
    EXPECT_EQ(loop->runtimeCount(), 3u);  // the two newest idle ones and the running one
    gate->open();
    main.runUntilIdle();
    EXPECT_EQ(slow->outcome, AgentLoopOutcome::completed());
    // When the slow turn ends, it joins "One" and "Two" as a third idle conversation. With a limit
    // of 2, the one that ended first is dropped.
    EXPECT_EQ(loop->runtimeCount(), 2u);
  });

  // The same request but for the call's id.
  ASSERT_EQ(afterDrop.size(), reference.size());
  for (std::size_t line = 0; line < reference.size(); ++line) {
    std::string expected = reference[line];
    // Searching again from the start ends because the replacement "d1" does not contain "k1". Both
    // IDs have two characters, as the fixed length 2 in the call requires.
    for (auto at = expected.find("k1"); at != std::string::npos; at = expected.find("k1")) expected.replace(at, 2, "d1");
    EXPECT_EQ(afterDrop[line], expected) << "message " << line;
  }
  // The second turn has given the dropped conversation a runtime again, so its state can be read
  // as completed once more.
  EXPECT_EQ(loop->state(dropped), AgentLoopState::completed);
  EXPECT_TRUE(llm->script.empty());
}
