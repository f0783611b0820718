#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "KitLLM/Records/LLMResponse.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderAgentLoop/AgentLoopFailure.hpp"
#include "ProviderAgentLoop/AgentLoopOutcome.hpp"
#include "ProviderAgentLoop/AgentLoopSuspension.hpp"
#include "ProviderLLMManager/LLMModelRoute.hpp"
#include "ProviderMessage/MessageToolCall.hpp"

namespace kivo::plugin_agent_loop {

using platform::foundation::UUID;
using provider_message::MessageToolCall;
using provider_message::MessageToolResult;

// Where a conversation's turn stands. The first four cases are active, failed/completed/cancelled
// are terminal, idle is neither. Equal when the cases and all their values are.
struct TurnPhase {
  struct RequestingLLM {
    UUID turnID;
    friend bool operator==(const RequestingLLM&, const RequestingLLM&) = default;
  };
  struct ExecutingTools {
    UUID turnID;
    UUID assistantMessageID;
    std::vector<MessageToolCall> pendingToolCalls;
    friend bool operator==(const ExecutingTools&, const ExecutingTools&) = default;
  };
  struct WaitingForToolJobs {
    UUID turnID;
    UUID assistantMessageID;
    std::vector<MessageToolCall> pendingToolCalls;
    std::set<std::string> jobIDs;
    friend bool operator==(const WaitingForToolJobs&, const WaitingForToolJobs&) = default;
  };
  struct AwaitingUser {
    UUID turnID;
    UUID assistantMessageID;
    std::vector<MessageToolCall> pendingToolCalls;
    provider_agent_loop::AgentLoopSuspension suspension;
    friend bool operator==(const AwaitingUser&, const AwaitingUser&) = default;
  };
  struct Failed {
    std::string reason;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Completed {
    friend bool operator==(const Completed&, const Completed&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };

  using Value =
      std::variant<RequestingLLM, ExecutingTools, WaitingForToolJobs, AwaitingUser, Failed, Idle, Completed, Cancelled>;
  Value value = Idle{};

  template <class Case>
  const Case* as() const noexcept {
    return std::get_if<Case>(&value);
  }
  template <class Case>
  Case* as() noexcept {
    return std::get_if<Case>(&value);
  }

  bool isActive() const noexcept { return value.index() <= 3; }
  bool isTerminal() const noexcept {
    return as<Failed>() != nullptr || as<Completed>() != nullptr || as<Cancelled>() != nullptr;
  }
  bool isAwaitingUser() const noexcept { return as<AwaitingUser>() != nullptr; }
  std::optional<UUID> turnID() const;
  std::optional<provider_agent_loop::AgentLoopSuspension> pendingSuspension() const;
  // The pending calls of the three tool phases; null in the others.
  const std::vector<MessageToolCall>* pendingToolCalls() const;

  friend bool operator==(const TurnPhase&, const TurnPhase&) = default;
};

// A read-only call seen complete while the model still streamed, and the job started for it.
struct SpeculativeToolCall {
  std::string id;
  std::string name;
  std::string arguments;
  std::optional<std::string> jobID;
  friend bool operator==(const SpeculativeToolCall&, const SpeculativeToolCall&) = default;
};

// What happened to a turn, as fed to the reducer.
struct TurnEvent {
  struct StartTurn {
    UUID turnID;
  };
  struct StreamingToolCallReady {
    MessageToolCall call;
  };
  struct LLMResponded {
    kit_llm::LLMResponse response;
    UUID assistantMessageID;
    // Calls of the answer that have their result already (refused before they could run); they
    // never become pending. An answer whose calls are all answered goes on to the next request.
    std::unordered_set<std::string> answeredToolCallIDs;
  };
  struct LLMFailed {
    std::string reason;
  };
  struct LLMRetryableFailure {
    std::string reason;
  };
  struct ToolCallCompleted {
    std::string toolCallID;
    MessageToolResult result;
  };
  struct ToolJobCreated {
    std::string jobID;  // the id of the tool call the job runs
  };
  struct ToolJobCompleted {
    std::string toolCallID;
    MessageToolResult result;
  };
  struct ToolNeedsUserInput {
    std::string toolCallID;
    provider_agent_loop::AgentLoopSuspension suspension;
  };
  struct Cancel {};

  using Value = std::variant<StartTurn, StreamingToolCallReady, LLMResponded, LLMFailed, LLMRetryableFailure,
                             ToolCallCompleted, ToolJobCreated, ToolJobCompleted, ToolNeedsUserInput, Cancel>;
  Value value;
};

// One conversation's turn state and the bookkeeping the turn needs. A value; only the two task
// handles refer to anything.
struct TurnRuntime {
  TurnPhase phase;
  std::optional<UUID> lastTurnID;
  platform::async::TaskHandle<void> task;
  platform::async::TaskHandle<void> terminalNotificationTask;
  std::unordered_map<std::string, provider_agent_loop::AgentLoopSuspension> pendingSuspensions;
  std::vector<std::string> suspensionOrder;
  std::optional<UUID> suspensionAssistantMessageID;
  bool cancelRequested = false;
  bool completionDelivered = false;
  std::int64_t llmRecoveryAttempts = 0;
  std::optional<provider_agent_loop::AgentLoopFailure> lastFailure;
  std::optional<std::string> llmRecoveryHint;
  std::optional<provider_llm_manager::LLMModelRoute> modelRoute;
  // The prompt whose cut the user was told of.
  std::optional<UUID> shortenedPromptTold;
  std::vector<SpeculativeToolCall> speculativeToolCalls;
  std::unordered_map<std::string, MessageToolResult> speculativeResults;

  // The active phase's turn, else the last turn.
  std::optional<UUID> currentTurnID() const;
  // Removes the open suspension of the call; clears the suspension's message when none is left.
  void removeSuspension(const std::string& toolCallID);
  void clearSpeculativeState();
  // Back to the initial values, the two task handles excepted.
  void reset();
};

// True while the task has been started and has not ended.
inline bool isTaskRunning(const platform::async::TaskHandle<void>& task) { return task.valid() && !task.isFinished(); }

// The system text added before the last user message after a malformed model answer.
extern const char* const llmRecoveryHintText;
inline constexpr std::int64_t maxLLMRecoveryAttempts = 2;
inline constexpr const char* awaitingUserResponse = "awaiting user response";
inline constexpr const char* turnAlreadyRunning = "turn already running";

// The one pure transition function of turns. An event the phase does not accept returns the
// runtime unchanged (but for lastTurnID filled from an active phase) and no outcome.
struct TurnReducer {
  TurnReducer() = delete;
  static std::pair<TurnRuntime, std::optional<provider_agent_loop::AgentLoopOutcome>> reduce(TurnRuntime runtime,
                                                                                             const TurnEvent& event);
};

}  // namespace kivo::plugin_agent_loop
