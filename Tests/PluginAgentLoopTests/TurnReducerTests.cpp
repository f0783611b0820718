#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "PluginAgentLoop/TurnState.hpp"

using namespace kivo::plugin_agent_loop;
using kivo::kit_llm::LLMResponse;
using kivo::kit_llm::LLMToolCall;
using kivo::provider_agent_loop::AgentLoopOutcome;
using kivo::provider_agent_loop::AgentLoopSuspension;

namespace {

const UUID conversation = UUID::random();
const UUID turn = UUID::random();
const UUID assistant = UUID::random();

MessageToolCall call(std::string id) { return MessageToolCall{.id = std::move(id), .name = "read", .arguments = "{}"}; }

AgentLoopSuspension suspension(const std::string& id) { return AgentLoopSuspension::userInput(conversation, id, "?"); }

// One runtime per phase; the tool phases hold calls A and B (awaitingUser: B pending, A asked).
TurnRuntime inPhase(const std::string& name) {
  TurnRuntime runtime;
  runtime.lastTurnID = turn;
  if (name == "requestingLLM") runtime.phase.value = TurnPhase::RequestingLLM{turn};
  if (name == "executingTools")
    runtime.phase.value = TurnPhase::ExecutingTools{turn, assistant, {call("A"), call("B")}};
  if (name == "waitingForToolJobs")
    runtime.phase.value = TurnPhase::WaitingForToolJobs{turn, assistant, {call("A"), call("B")}, {"A"}};
  if (name == "awaitingUser")
    runtime.phase.value = TurnPhase::AwaitingUser{turn, assistant, {call("B")}, suspension("A")};
  if (name == "failed") runtime.phase.value = TurnPhase::Failed{"earlier"};
  if (name == "completed") runtime.phase.value = TurnPhase::Completed{};
  if (name == "cancelled") runtime.phase.value = TurnPhase::Cancelled{};
  return runtime;
}

std::string phaseName(const TurnPhase& phase) {
  static const std::array<const char*, 8> names{"requestingLLM", "executingTools", "waitingForToolJobs", "awaitingUser",
                                                "failed",        "idle",           "completed",          "cancelled"};
  return names[phase.value.index()];
}

std::string outcomeName(const std::optional<AgentLoopOutcome>& outcome) {
  if (!outcome) return "-";
  switch (outcome->kind()) {
    case AgentLoopOutcome::Kind::failed:
      return "failed:" + outcome->text();
    case AgentLoopOutcome::Kind::suspended:
      return "suspended:" + outcome->text();
    case AgentLoopOutcome::Kind::completed:
      return "completed";
    case AgentLoopOutcome::Kind::cancelled:
      return "cancelled";
  }
  return "?";
}

const std::vector<std::string> phases{"requestingLLM", "executingTools", "waitingForToolJobs", "awaitingUser",
                                      "failed",        "idle",           "completed",          "cancelled"};

struct Row {
  const char* name;
  TurnEvent event;
  // Per phase, in the order of `phases`: the phase after the event and its outcome; "=" stands for
  // "ignored: the runtime comes back as it was".
  std::array<const char*, 8> cells;
};

}  // namespace

// Every event in every phase: the whole transition table of turns.
TEST(TurnReducer, TransitionTable) {
  const UUID next = UUID::random();
  const LLMResponse withCalls{.toolCalls = std::vector<LLMToolCall>{{"A", "read", "{}"}}};
  const std::vector<Row> rows{
      {"startTurn",
       {TurnEvent::StartTurn{next}},
       {"requestingLLM failed:turn already running", "executingTools failed:turn already running",
        "waitingForToolJobs failed:turn already running", "awaitingUser failed:turn already running", "requestingLLM -",
        "requestingLLM -", "requestingLLM -", "requestingLLM -"}},
      {"streamingToolCallReady",
       {TurnEvent::StreamingToolCallReady{call("S")}},
       {"requestingLLM -", "=", "=", "=", "=", "=", "=", "="}},
      {"llmResponded with calls",
       {TurnEvent::LLMResponded{withCalls, assistant}},
       {"executingTools -", "=", "=", "=", "=", "=", "=", "="}},
      {"llmResponded without calls",
       {TurnEvent::LLMResponded{LLMResponse{.content = "done"}, assistant}},
       {"completed completed", "=", "=", "=", "=", "=", "=", "="}},
      {"llmFailed",
       {TurnEvent::LLMFailed{"boom"}},
       {"failed failed:boom", "failed failed:boom", "failed failed:boom", "failed failed:boom", "failed failed:boom",
        "failed failed:boom", "failed failed:boom", "failed failed:boom"}},
      {"llmRetryableFailure",
       {TurnEvent::LLMRetryableFailure{"cut"}},
       {"requestingLLM -", "=", "=", "=", "=", "=", "=", "="}},
      {"toolCallCompleted",
       {TurnEvent::ToolCallCompleted{"B", {}}},
       {"=", "executingTools -", "waitingForToolJobs -", "awaitingUser -", "=", "=", "=", "="}},
      {"toolJobCompleted",
       {TurnEvent::ToolJobCompleted{"B", {}}},
       {"=", "executingTools -", "waitingForToolJobs -", "awaitingUser -", "=", "=", "=", "="}},
      {"toolJobCreated",
       {TurnEvent::ToolJobCreated{"B"}},
       {"=", "waitingForToolJobs -", "waitingForToolJobs -", "=", "=", "=", "=", "="}},
      {"toolNeedsUserInput",
       {TurnEvent::ToolNeedsUserInput{"B", suspension("B")}},
       {"=", "awaitingUser suspended:awaiting user response", "awaitingUser suspended:awaiting user response", "=", "=",
        "=", "=", "="}},
      {"cancel",
       {TurnEvent::Cancel{}},
       {"cancelled cancelled", "cancelled cancelled", "cancelled cancelled", "cancelled cancelled", "=",
        "cancelled cancelled", "=", "="}},
  };

  for (const auto& row : rows) {
    for (std::size_t column = 0; column < phases.size(); ++column) {
      SCOPED_TRACE(std::string(row.name) + " in " + phases[column]);
      const auto before = inPhase(phases[column]);
      const auto [after, outcome] = TurnReducer::reduce(before, row.event);
      if (std::string(row.cells[column]) == "=") {
        EXPECT_EQ(after.phase, before.phase);
        EXPECT_EQ(outcome, std::nullopt);
        EXPECT_EQ(after.speculativeToolCalls, before.speculativeToolCalls);
        EXPECT_EQ(after.pendingSuspensions.size(), before.pendingSuspensions.size());
      } else {
        EXPECT_EQ(phaseName(after.phase) + " " + outcomeName(outcome), row.cells[column]);
      }
      // Only a cancel raises the flag, in every phase (in an ended one it is all that changes).
      EXPECT_EQ(after.cancelRequested, std::holds_alternative<TurnEvent::Cancel>(row.event.value));
    }
  }
}

TEST(TurnReducer, StartTurnClearsThePreviousTurnButKeepsTheTaskHandles) {
  auto runtime = inPhase("failed");
  runtime.cancelRequested = true;
  runtime.completionDelivered = true;
  runtime.llmRecoveryAttempts = 2;
  runtime.llmRecoveryHint = "hint";
  runtime.pendingSuspensions.emplace("A", suspension("A"));
  runtime.suspensionOrder = {"A"};
  runtime.speculativeToolCalls.push_back({"S", "read", "{}", "job"});
  runtime.lastFailure = kivo::provider_agent_loop::AgentLoopFailure{};
  runtime.task = kivo::platform::async::TaskHandle<void>(
      std::make_shared<kivo::platform::async::detail::TaskState<void>>(nullptr));
  const UUID next = UUID::random();

  const auto [after, outcome] = TurnReducer::reduce(runtime, TurnEvent{TurnEvent::StartTurn{next}});

  EXPECT_EQ(outcome, std::nullopt);
  EXPECT_EQ(after.phase, (TurnPhase{TurnPhase::RequestingLLM{next}}));
  EXPECT_EQ(after.lastTurnID, next);
  EXPECT_FALSE(after.cancelRequested);
  EXPECT_FALSE(after.completionDelivered);
  EXPECT_EQ(after.llmRecoveryAttempts, 0);
  EXPECT_EQ(after.llmRecoveryHint, std::nullopt);
  EXPECT_TRUE(after.pendingSuspensions.empty());
  EXPECT_TRUE(after.suspensionOrder.empty());
  EXPECT_TRUE(after.speculativeToolCalls.empty());
  EXPECT_EQ(after.lastFailure, std::nullopt);
  EXPECT_TRUE(after.task.valid());
}

// Two malformed answers per model cycle are absorbed with the hint; a good answer starts the count
// again.
TEST(TurnReducer, RecoveryCountsPerModelCycle) {
  auto runtime = inPhase("requestingLLM");
  const TurnEvent malformed{TurnEvent::LLMRetryableFailure{"cut"}};
  for (std::int64_t expected = 1; expected <= 2; ++expected) {
    auto [after, outcome] = TurnReducer::reduce(runtime, malformed);
    EXPECT_EQ(outcome, std::nullopt);
    EXPECT_EQ(after.llmRecoveryAttempts, expected);
    EXPECT_EQ(after.llmRecoveryHint, std::string(llmRecoveryHintText));
    runtime = std::move(after);
  }
  const LLMResponse withCalls{.toolCalls = std::vector<LLMToolCall>{{"A", "read", "{}"}}};
  auto [responded, none] = TurnReducer::reduce(runtime, TurnEvent{TurnEvent::LLMResponded{withCalls, assistant}});
  EXPECT_EQ(responded.llmRecoveryAttempts, 0);
  EXPECT_EQ(responded.llmRecoveryHint, std::nullopt);

  auto third = runtime;
  auto [failed, outcome] = TurnReducer::reduce(third, malformed);
  EXPECT_EQ(outcome, AgentLoopOutcome::failed("cut"));
  EXPECT_EQ(failed.phase, (TurnPhase{TurnPhase::Failed{"cut"}}));
}

TEST(TurnReducer, ToolResults) {
  struct Case {
    const char* name;
    TurnRuntime before;
    TurnEvent event;
    TurnPhase expected;
    std::optional<AgentLoopOutcome> outcome;
  };
  auto cancelRequested = inPhase("executingTools");
  cancelRequested.cancelRequested = true;
  auto twoWithSameID = inPhase("requestingLLM");
  twoWithSameID.phase.value = TurnPhase::ExecutingTools{turn, assistant, {call("A"), call("A")}};
  auto lastOfJobs = inPhase("requestingLLM");
  lastOfJobs.phase.value = TurnPhase::WaitingForToolJobs{turn, assistant, {call("A")}, {"A", "X"}};
  auto lastWhileAwaiting = inPhase("awaitingUser");

  const std::vector<Case> cases{
      {"the last pending call asks for the next model request", lastOfJobs,
       TurnEvent{TurnEvent::ToolJobCompleted{"A", {}}}, TurnPhase{TurnPhase::RequestingLLM{turn}}, std::nullopt},
      {"one result answers every call with its id", twoWithSameID, TurnEvent{TurnEvent::ToolCallCompleted{"A", {}}},
       TurnPhase{TurnPhase::RequestingLLM{turn}}, std::nullopt},
      {"a result after a cancel ends the batch cancelled", cancelRequested,
       TurnEvent{TurnEvent::ToolCallCompleted{"A", {}}}, TurnPhase{TurnPhase::Cancelled{}},
       AgentLoopOutcome::cancelled()},
      {"a result while awaiting the user stays there with no calls left", lastWhileAwaiting,
       TurnEvent{TurnEvent::ToolCallCompleted{"B", {}}},
       TurnPhase{TurnPhase::AwaitingUser{turn, assistant, {}, suspension("A")}}, std::nullopt},
      {"a job id that is empty is ignored", inPhase("executingTools"), TurnEvent{TurnEvent::ToolJobCreated{""}},
       inPhase("executingTools").phase, std::nullopt},
      {"a job of another call is ignored", inPhase("executingTools"), TurnEvent{TurnEvent::ToolJobCreated{"Z"}},
       inPhase("executingTools").phase, std::nullopt},
      {"a second job joins the first", inPhase("waitingForToolJobs"), TurnEvent{TurnEvent::ToolJobCreated{"B"}},
       TurnPhase{TurnPhase::WaitingForToolJobs{turn, assistant, {call("A"), call("B")}, {"A", "B"}}}, std::nullopt},
      {"a question keeps the other calls pending", inPhase("executingTools"),
       TurnEvent{TurnEvent::ToolNeedsUserInput{"A", suspension("A")}},
       TurnPhase{TurnPhase::AwaitingUser{turn, assistant, {call("B")}, suspension("A")}},
       AgentLoopOutcome::suspended("awaiting user response")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [after, outcome] = TurnReducer::reduce(c.before, c.event);
    EXPECT_EQ(after.phase, c.expected);
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(TurnReducer, QuestionsAreRecordedInOrderOnce) {
  auto [asked, outcome] =
      TurnReducer::reduce(inPhase("executingTools"), TurnEvent{TurnEvent::ToolNeedsUserInput{"A", suspension("A")}});
  EXPECT_EQ(asked.suspensionOrder, std::vector<std::string>{"A"});
  EXPECT_EQ(asked.suspensionAssistantMessageID, assistant);
  // A second question while the first waits is not taken.
  auto [second, none] = TurnReducer::reduce(asked, TurnEvent{TurnEvent::ToolNeedsUserInput{"B", suspension("B")}});
  EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(second.pendingSuspensions.size(), 1u);

  second.removeSuspension("Z");
  EXPECT_EQ(second.suspensionAssistantMessageID, assistant);
  second.removeSuspension("A");
  EXPECT_TRUE(second.suspensionOrder.empty());
  EXPECT_EQ(second.suspensionAssistantMessageID, std::nullopt);
}

TEST(TurnReducer, AnIgnoredEventStillFillsTheLastTurnFromAnActivePhase) {
  TurnRuntime runtime = inPhase("executingTools");
  runtime.lastTurnID.reset();
  const auto [after, outcome] = TurnReducer::reduce(runtime, TurnEvent{TurnEvent::StreamingToolCallReady{call("S")}});
  EXPECT_EQ(outcome, std::nullopt);
  EXPECT_EQ(after.lastTurnID, turn);
}

TEST(TurnReducer, StreamedCallsAreListedOncePerID) {
  auto runtime = inPhase("requestingLLM");
  for (int round = 0; round < 2; ++round) {
    runtime = TurnReducer::reduce(runtime, TurnEvent{TurnEvent::StreamingToolCallReady{call("S")}}).first;
  }
  EXPECT_EQ(runtime.speculativeToolCalls, (std::vector<SpeculativeToolCall>{{"S", "read", "{}", std::nullopt}}));
  const auto [failed, outcome] = TurnReducer::reduce(runtime, TurnEvent{TurnEvent::LLMFailed{"x"}});
  EXPECT_TRUE(failed.speculativeToolCalls.empty());
}
