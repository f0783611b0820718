#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KitAgentTool/ToolCall.hpp"
#include "KitAgentTool/ToolCallResult.hpp"
#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Foundation/RecencyOrder.hpp"
#include "PluginAgentLoop/TurnState.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderToolManager/BatchToolResult.hpp"

namespace kivo::provider_message {
class MessageManaging;
}
namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_llm_manager {
class LLMManaging;
}
namespace kivo::provider_llm_context {
class LLMContextProviding;
}
namespace kivo::provider_tool_manager {
class ToolManagerProviding;
struct ToolManagerEvent;
struct ToolJobEvent;
struct ToolJob;
}  // namespace kivo::provider_tool_manager
namespace kivo::provider_message_streaming {
class MessageStreamingProviding;
}
namespace kivo::kit_agent_tool {
class SuperAgentTool;
}

namespace kivo::plugin_agent_loop {

// The answer of one model request of a turn.
struct LLMRequestResult {
  enum class Kind { success, failure, cancelled };
  Kind kind = Kind::cancelled;
  kit_llm::LLMResponse response;                // success: after tool-call id normalisation
  UUID assistantMessageID;                      // success: the stored assistant message
  std::exception_ptr error;                     // failure
  bool recoverable = false;                     // failure: the request may be repeated within the turn
  std::optional<std::string> reasoningContent;  // failure: reasoning of an answer rejected as empty
  bool cutToolCall = false;                     // failure: the stream ended inside a tool call
  // success: the calls refused before they could run, already answered in the stored message
  std::unordered_set<std::string> answeredToolCallIDs;
};

// The agent loop engine: the one object behind AgentLoopProviding once the agent-loop plugin has
// booted. Per conversation it keeps one TurnRuntime, changed only through TurnReducer in steps that
// do not suspend; a turn alternates model requests and tool batches, announced to the tool runtime
// with `toolCallsReceived` and answered through the tool manager's events, pauses for the user,
// absorbs two malformed answers per model cycle with a recovery hint, re-sends once after a context
// overflow and starts read-only, automatically approved calls while the model still streams. A
// turn whose stream broke off inside a tool call leaves the recovery hint for its retry.
// The runtimes of conversations whose turn has ended are kept for the idleRuntimeLimit() conversations
// that ended a turn last; an older one is dropped, and the conversation then reads as idle, as one
// that never ran a turn (its next turn starts from a fresh runtime, as every turn does).
// Everything runs on the main actor; the tasks it starts hold it weakly. Made with make().
class AgentLoopManager final : public provider_agent_loop::AgentLoopProviding,
                               public logging_kit::SuperLog<AgentLoopManager>,
                               public std::enable_shared_from_this<AgentLoopManager> {
 public:
  static std::string emoji() { return "🔄"; }

  // The most tool calls of one model answer that run (or start early while it streams). Of the
  // calls after them only the first is stored, with an error result that tells the model how many
  // were not run and to send them again; a call whose arguments were too long to keep (see
  // kit_llm::LLMToolCall::maximumArgumentBytes) is stored with an error result too.
  static constexpr std::size_t maximumToolCallsPerAnswer = 128;
  // The error result of the first call past maximumToolCallsPerAnswer, in an answer of `calls`.
  static std::string tooManyToolCallsText(std::size_t calls);
  // The error result of a call whose arguments of `bytes` bytes were not kept.
  static std::string oversizedArgumentsText(std::size_t bytes);
  // The error result of a call left unfinished by an answer that stopped at the model's output
  // limit (`stopReason` as the vendor said it). Such a call is stored with "{}" as its arguments, and
  // the turn ends with the answer unless calls that arrived whole are left to run.
  static std::string cutAtOutputLimitText(const std::string& stopReason);

  struct Services {
    std::shared_ptr<provider_message::MessageManaging> messages;
    std::shared_ptr<provider_llm_manager::LLMManaging> llmManager;
    std::shared_ptr<provider_tool_manager::ToolManagerProviding> toolManager;
    std::shared_ptr<provider_message_streaming::MessageStreamingProviding> streaming;
    std::shared_ptr<provider_conversation::ConversationManaging> conversations;
    // The context provider found at boot; without one the history goes to the model as the message
    // manager gives it for the model.
    std::shared_ptr<provider_llm_context::LLMContextProviding> fallbackContextProvider;
    // Asked at every request for the context provider of the moment; none falls back.
    std::function<std::shared_ptr<provider_llm_context::LLMContextProviding>()> contextProviderResolver;
  };

  static std::shared_ptr<AgentLoopManager> make(Services services);

  AgentLoopManager(const AgentLoopManager&) = delete;
  AgentLoopManager& operator=(const AgentLoopManager&) = delete;

  // The contract.
  [[nodiscard]] std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> addObserver(Observer observer) override;
  Task<provider_agent_loop::AgentLoopOutcome> runTurn(UUID conversationID) override;
  Task<provider_agent_loop::AgentLoopOutcome> resume(provider_agent_loop::AgentTurnResumeRequest request,
                                                     UUID conversationID) override;
  void cancel(UUID conversationID) override;
  Task<void> cancelAndWait(UUID conversationID) override;
  provider_agent_loop::AgentLoopState state(UUID conversationID) const override;
  std::optional<provider_agent_loop::AgentLoopSuspension> pendingSuspension(UUID conversationID) const override;
  std::optional<provider_agent_loop::AgentLoopFailure> lastFailure(UUID conversationID) const override;
  bool hasActiveTurn(UUID conversationID) const override;
  std::optional<UUID> currentTurnID(UUID conversationID) const override;
  bool isAutoReplySuppressed(UUID conversationID) const override;
  void setAutoReplySuppressed(bool suppressed, UUID conversationID) override;
  Task<provider_agent_loop::AgentLoopOutcome> retryFailedTurn(UUID conversationID, UUID turnID) override;
  void setLifecycleHooks(std::shared_ptr<provider_lifecycle_hooks::LifecycleHooksProviding> hooks) override;

  // What the tool runtime reports back (through the plugin's observers).
  Task<void> handleToolManagerEvent(provider_tool_manager::ToolManagerEvent event);
  void handleToolJobEvent(const provider_tool_manager::ToolJobEvent& event);

  void setSpeculativeToolExecutionEnabled(bool enabled) noexcept { speculativeToolExecutionEnabled_ = enabled; }
  bool speculativeToolExecutionEnabled() const noexcept { return speculativeToolExecutionEnabled_; }

  // A copy of the conversation's runtime, for inspection.
  std::optional<TurnRuntime> runtime(UUID conversationID) const;
  // How many conversations have a runtime.
  std::size_t runtimeCount() const noexcept { return runtimes_.size(); }

  // How many conversations whose turn has ended keep their runtime (the last state, the failure
  // a retry reads); runtimes of older ones are dropped as turns end.
  static constexpr std::size_t defaultIdleRuntimeLimit = 64;
  std::size_t idleRuntimeLimit() const noexcept { return idleRuntimeLimit_; }
  void setIdleRuntimeLimit(std::size_t limit);

  // The request's messages with `hint` as a system message after them, after the history it
  // speaks of.
  static std::vector<kit_llm::LLMMessage> insertRecoveryHint(const std::string& hint,
                                                             std::vector<kit_llm::LLMMessage> messages);
  // A provider's answer that the prompt is longer than the model's context.
  static bool isContextOverflowError(const std::exception_ptr& error);
  // A failed request that is repeated within the turn: a whole answer whose tool arguments are not
  // a JSON object. Transient failures (a broken or stalled stream, a busy server) end the turn, and
  // the retry of failed turns asks again, so that the tries of one answer are counted in one place.
  static bool isRecoverableError(const std::exception_ptr& error);
  static MessageToolResult messageToolResult(const kit_agent_tool::ToolCallResult& result);
  // Argument names whose values the model has already seen, per tool name.
  static std::map<std::string, std::set<std::string>> omittedArgumentKeys(
      const std::vector<std::shared_ptr<const kit_agent_tool::SuperAgentTool>>& tools);

 private:
  struct CompletionWaiter {
    UUID turnID;
    platform::async::Continuation<provider_agent_loop::AgentLoopOutcome> continuation;
  };

  explicit AgentLoopManager(Services services);

  // Shared.
  void emit(const provider_agent_loop::AgentLoopEvent& event);
  bool isTurnCurrent(const UUID& conversationID, const UUID& turnID) const;
  std::optional<provider_llm_manager::LLMModelRoute> resolveModelRoute(UUID conversationID) const;
  std::optional<std::string> currentProviderID(UUID conversationID) const;
  std::shared_ptr<provider_llm_context::LLMContextProviding> contextProvider() const;
  Task<void> runTurnFinishedHooks(UUID conversationID, UUID turnID, provider_agent_loop::AgentLoopOutcome outcome);
  TurnRuntime& runtimeFor(UUID conversationID);
  // Reduces `event` on the conversation's runtime (a new one when it has none) and stores it.
  std::optional<provider_agent_loop::AgentLoopOutcome> reduceStored(UUID conversationID, const TurnEvent& event);

  // Model request.
  Task<LLMRequestResult> requestLLM(UUID conversationID, UUID turnID, bool allowContextRetry);
  // runTurn, the first request carrying `recoveryHint` when one is given.
  Task<provider_agent_loop::AgentLoopOutcome> startTurn(UUID conversationID, std::optional<std::string> recoveryHint);

  // Turn driver.
  // `firstRequest`: the step makes the turn's first model request, which waits for tools still
  // arriving (the tool manager's arrivingTools) so that it offers them.
  void advanceTurn(UUID conversationID, UUID turnID, bool firstRequest = false);
  Task<void> runTurnStep(UUID conversationID, UUID turnID);
  void handleModelResult(UUID conversationID, UUID turnID, LLMRequestResult result);
  void finishTurn(UUID conversationID, UUID turnID, const provider_agent_loop::AgentLoopOutcome& outcome);
  // A guard outcome that agrees with no phase: the runtime fails with the reason first.
  void failTurn(UUID conversationID, UUID turnID, const std::string& reason);
  Task<void> deliverTurnEnd(UUID conversationID, UUID turnID, provider_agent_loop::AgentLoopOutcome outcome,
                            std::optional<provider_agent_loop::AgentLoopSuspension> suspension,
                            std::vector<CompletionWaiter> waiters);
  Task<provider_agent_loop::AgentLoopOutcome> waitForCompletion(UUID conversationID, UUID turnID);
  Task<provider_agent_loop::AgentLoopOutcome> awaitTurnOutcome(UUID conversationID, UUID turnID);
  void appendErrorMessage(UUID conversationID, UUID turnID, const std::exception_ptr& error,
                          std::optional<std::string> reasoningContent);

  // Tool batch.
  Task<bool> prepareRuntimeForToolResults(UUID conversationID, std::optional<UUID> turnID,
                                          kit_agent_tool::ToolCall toolCall);
  Task<void> handleBatchCompleted(UUID conversationID, std::optional<UUID> turnID,
                                  std::vector<kit_agent_tool::ToolCall> calls,
                                  std::vector<provider_tool_manager::BatchToolResult> results);
  Task<void> handleAuthorizedCompleted(UUID conversationID, std::optional<UUID> turnID, kit_agent_tool::ToolCall call,
                                       kit_agent_tool::ToolCallResult result);
  // Tells the turn of the job that its call has a job; false when the job is of no current turn.
  // noteToolJobCreated also gives a copy of the turn's runtime afterwards.
  bool recordToolJobCreated(const provider_tool_manager::ToolJob& job);
  std::optional<TurnRuntime> noteToolJobCreated(const provider_tool_manager::ToolJob& job);
  void handleToolJobFinished(const std::string& jobID, const kit_agent_tool::ToolCallResult& result,
                             const provider_tool_manager::ToolJob& job);
  void continueAfterToolResults(UUID conversationID, UUID turnID);
  std::optional<provider_agent_loop::AgentLoopOutcome> presentNextSuspension(UUID conversationID, UUID turnID);
  void appendToolMessage(UUID conversationID, UUID turnID, const std::string& toolCallID,
                         const MessageToolResult& result);
  // Closes every call of `calls` still pending in the runtime with a failed tool message.
  void closeUnreportedCalls(UUID conversationID, UUID turnID, UUID assistantMessageID,
                            const std::vector<MessageToolCall>& calls);

  // Notes that the conversation's turn has ended, then drops the runtimes of the conversations that
  // ended a turn longest ago beyond idleRuntimeLimit(), of those with nothing left running.
  void noteIdle(UUID conversationID);
  void dropIdleRuntimes();

  // Resume and cancel.
  void endResume(UUID conversationID, bool committed);
  void rejectPendingAuthorization(UUID conversationID, const TurnRuntime& runtime);
  void closeUnansweredToolCalls(UUID conversationID, UUID turnID);

  // Speculative execution.
  void startSpeculativeToolCall(const kit_llm::LLMToolCall& call, UUID conversationID, UUID turnID);
  bool recordSpeculativeResult(const provider_tool_manager::ToolJob& job, const kit_agent_tool::ToolCallResult& result);
  std::pair<std::unordered_map<std::string, MessageToolResult>, std::unordered_set<std::string>> takeSpeculativeResults(
      UUID conversationID, const std::vector<MessageToolCall>& toolCalls);
  std::vector<MessageToolCall> applySpeculativeResults(
      const std::unordered_map<std::string, MessageToolResult>& results,
      const std::unordered_set<std::string>& runningCallIDs, const std::vector<MessageToolCall>& toolCalls,
      UUID conversationID, UUID turnID, UUID assistantMessageID);
  void cancelSpeculativeToolCalls(UUID conversationID);

  Services services_;
  std::shared_ptr<provider_lifecycle_hooks::LifecycleHooksProviding> lifecycleHooks_;
  bool speculativeToolExecutionEnabled_ = true;
  std::unordered_map<UUID, TurnRuntime> runtimes_;
  // The conversations whose turn has ended, by when it ended.
  platform::foundation::RecencyOrder<UUID> idleRuntimes_;
  std::size_t idleRuntimeLimit_ = defaultIdleRuntimeLimit;
  std::unordered_set<UUID> resumingConversations_;
  std::unordered_map<UUID, std::vector<CompletionWaiter>> completionWaiters_;
  std::unordered_map<UUID, Observer> agentLoopObservers_;
  std::unordered_set<UUID> autoReplySuppressed_;
};

}  // namespace kivo::plugin_agent_loop
