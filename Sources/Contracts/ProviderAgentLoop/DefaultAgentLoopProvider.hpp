#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KitLLM/Records/LLMResponse.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderLLMManager/LLMModelRoute.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageObserverHandles.hpp"
#include "ProviderMessage/MessageToolCall.hpp"
#include "ProviderToolManager/ToolManagerObserverHandle.hpp"

namespace kivo::provider_message {
class MessageManaging;
}  // namespace kivo::provider_message
namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_llm_manager {
class LLMManaging;
}
namespace kivo::provider_tool_manager {
class ToolManagerProviding;
struct ToolManagerEvent;
}  // namespace kivo::provider_tool_manager
namespace kivo::provider_message_streaming {
class MessageStreamingProviding;
}

namespace kivo::provider_agent_loop {

// The in-memory agent loop: a complete small loop that the start-up registers and that serves until
// the agent-loop plugin replaces it (for the whole run in a host without that plugin).
//
// A turn alternates model rounds and tool batches until the model answers without tool calls. A
// round loads the history (less timeline rows), offers the tools the conversation's automation
// level allows, streams the answer into the conversation's live row, stores the assistant message
// (or an error message) and either ends the turn or hands the answer's tool calls to the tool
// manager as one batch under the policy of the automation level. A result that asks for the user
// suspends the turn ("userInput:" + the call's id); resume() hands the answer to the tool manager
// and continues. Every user message inserted while no turn is active starts one. There is no
// context budget, no retry and no auto-reply switch.
//
// Every step that follows a suspension point acts only while the conversation's current turn is
// still its own and the conversation has not been cancelled since; a stale step writes nothing.
// A suspended turn does not count as active. All state lives on the main actor; the tasks the
// provider starts hold it weakly. Made with make(), held by std::shared_ptr.
class DefaultAgentLoopProvider final : public AgentLoopProviding,
                                       public logging_kit::SuperLog<DefaultAgentLoopProvider>,
                                       public std::enable_shared_from_this<DefaultAgentLoopProvider> {
 public:
  static std::string emoji() { return "🔄"; }

  // Where the provider finds the services it works with. Each is asked at every use and must give
  // a service, so a service that a plugin registers in place of the start-up one is the one used
  // from then on (the kernel's current service, else the start-up one).
  struct Services {
    std::function<std::shared_ptr<provider_message::MessageManaging>()> messages;
    std::function<std::shared_ptr<provider_llm_manager::LLMManaging>()> llmManager;
    std::function<std::shared_ptr<provider_tool_manager::ToolManagerProviding>()> toolManager;
    std::function<std::shared_ptr<provider_message_streaming::MessageStreamingProviding>()> streaming;
    std::function<std::shared_ptr<provider_conversation::ConversationManaging>()> conversations;
  };

  // Registers with the message store (insertions) and the tool manager (batch completion). The
  // registrations follow the services: a turn start moves the insertion observer to the message
  // store in use, and a batch start moves the batch observer to the tool manager the batch goes to.
  static std::shared_ptr<DefaultAgentLoopProvider> make(Services services);
  // Over services that stay the same for the provider's life.
  static std::shared_ptr<DefaultAgentLoopProvider> make(
      std::shared_ptr<provider_message::MessageManaging> messages,
      std::shared_ptr<provider_llm_manager::LLMManaging> llmManager,
      std::shared_ptr<provider_tool_manager::ToolManagerProviding> toolManager,
      std::shared_ptr<provider_message_streaming::MessageStreamingProviding> streaming,
      std::shared_ptr<provider_conversation::ConversationManaging> conversations);

  DefaultAgentLoopProvider(const DefaultAgentLoopProvider&) = delete;
  DefaultAgentLoopProvider& operator=(const DefaultAgentLoopProvider&) = delete;

  [[nodiscard]] std::shared_ptr<AgentLoopObserverHandle> addObserver(Observer observer) override;
  Task<AgentLoopOutcome> runTurn(UUID conversationID) override;
  // Refused with invalidResumeRequest, before anything changes, when the request names no pending
  // suspension, the suspension has no tool call or no assistant message holds the call, or the
  // suspended turn is no longer the conversation's current one. A cancel (or a newer turn) that
  // arrives while the resume waits ends it with `cancelled` without writing anything further. A
  // failed read of the history before the answer is given is rethrown and changes nothing; after
  // the answer it ends the turn as failed.
  Task<AgentLoopOutcome> resume(AgentTurnResumeRequest request, UUID conversationID) override;
  void cancel(UUID conversationID) override;
  AgentLoopState state(UUID conversationID) const override;
  std::optional<AgentLoopSuspension> pendingSuspension(UUID conversationID) const override;
  std::optional<AgentLoopFailure> lastFailure(UUID conversationID) const override;
  bool hasActiveTurn(UUID conversationID) const override;
  std::optional<UUID> currentTurnID(UUID conversationID) const override;
  Task<AgentLoopOutcome> retryFailedTurn(UUID conversationID, UUID turnID) override;
  void setLifecycleHooks(std::shared_ptr<provider_lifecycle_hooks::LifecycleHooksProviding> hooks) override;

  // Incremented when a turn starts, when cancel runs and when a turn is finished.
  std::int64_t revision() const noexcept { return revision_; }

 private:
  struct ActiveToolCalls {
    UUID assistantID;
    std::vector<provider_message::MessageToolCall> calls;
  };
  // The one response of a model request and the assistant message written for it.
  struct OneLLMResponse {
    kit_llm::LLMResponse response;
    UUID assistantID;
  };

  explicit DefaultAgentLoopProvider(Services services) : services_(std::move(services)) {}
  // (Re-)registers the insertion observer with `messages` unless it is already registered there.
  void observeMessages(const std::shared_ptr<provider_message::MessageManaging>& messages);
  // The same for the batch observer and `toolManager`.
  void observeToolManager(const std::shared_ptr<provider_tool_manager::ToolManagerProviding>& toolManager);

  // Turns.
  void emit(const AgentLoopEvent& event);
  void scheduleModelRound(UUID conversationID, UUID turnID);
  void notifyTurnFinished(UUID conversationID, UUID turnID, const AgentLoopOutcome& outcome);
  std::optional<provider_llm_manager::LLMModelRoute> resolveModelRoute(UUID conversationID) const;
  Task<AgentLoopOutcome> waitForCompletion(UUID conversationID);
  void addCompletionWaiter(platform::async::Continuation<AgentLoopOutcome> waiter, UUID conversationID);
  bool isCurrent(const UUID& conversationID, const UUID& turnID) const;
  void handleInsertedMessage(const provider_message::Message& message, const UUID& conversationID);

  // Model round.
  Task<void> runModelRound(UUID conversationID, UUID turnID);
  Task<OneLLMResponse> requestLLM(UUID conversationID, UUID turnID);
  void finishTurn(UUID conversationID, UUID turnID, const AgentLoopOutcome& outcome);
  // Ends the current turn as failed by `error` (state, last failure with the turn's route, the
  // turn's end) and gives that outcome.
  AgentLoopOutcome failTurn(UUID conversationID, UUID turnID, std::exception_ptr error);
  void clearModelRoundTask(UUID conversationID, UUID turnID);
  std::optional<std::string> routeProviderID(UUID conversationID) const;
  static std::vector<provider_message::MessageToolCall> messageToolCalls(const kit_llm::LLMResponse& response);

  // Tool batches and resume.
  void startToolBatch(UUID conversationID, UUID turnID, std::vector<provider_message::MessageToolCall> calls);
  Task<void> handleToolManagerEvent(provider_tool_manager::ToolManagerEvent event);
  Task<AgentLoopOutcome> continueResume(AgentTurnResumeRequest request, UUID conversationID,
                                        AgentLoopSuspension suspension, UUID turnID,
                                        provider_message::Message assistant);

  Services services_;
  std::shared_ptr<provider_lifecycle_hooks::LifecycleHooksProviding> lifecycleHooks_;

  std::unordered_map<UUID, AgentLoopState> states_;
  std::unordered_map<UUID, AgentLoopSuspension> suspensions_;
  std::unordered_map<UUID, std::map<std::string, AgentLoopSuspension>> pendingSuspensions_;
  std::unordered_map<UUID, UUID> suspendedTurnIDs_;  // the turn each held suspension belongs to
  std::unordered_map<UUID, UUID> turnIDs_;
  std::unordered_map<UUID, UUID> lastTurnIDs_;
  std::unordered_set<UUID> cancelledConversations_;
  std::unordered_map<UUID, AgentLoopFailure> lastFailures_;
  std::unordered_map<UUID, provider_llm_manager::LLMModelRoute> modelRoutes_;
  std::unordered_map<UUID, Observer> agentLoopObservers_;
  std::unordered_map<UUID, platform::async::TaskHandle<void>> eventTasks_;
  std::unordered_map<UUID, std::vector<platform::async::Continuation<AgentLoopOutcome>>> completionWaiters_;
  std::unordered_map<UUID, ActiveToolCalls> activeToolCalls_;
  std::unordered_map<UUID, UUID> terminalFinishedTurns_;
  std::unordered_set<UUID> resumingConversations_;  // a resume is between its checks and taking the suspension
  std::shared_ptr<provider_message::MessageInsertedObserverHandle> messageObserver_;
  std::weak_ptr<provider_message::MessageManaging> observedMessages_;
  std::shared_ptr<provider_tool_manager::ToolManagerObserverHandle> toolManagerObserver_;
  std::weak_ptr<provider_tool_manager::ToolManagerProviding> observedToolManager_;
  std::int64_t revision_ = 0;
};

}  // namespace kivo::provider_agent_loop
