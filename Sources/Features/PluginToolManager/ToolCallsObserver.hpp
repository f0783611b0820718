#pragma once

#include <memory>

#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderAgentLoop/AgentLoopObserverHandle.hpp"

namespace kivo::provider_agent_loop {
class AgentLoopProviding;
struct AgentLoopEvent;
}  // namespace kivo::provider_agent_loop
namespace kivo::provider_conversation {
class ConversationManaging;
}

namespace kivo::plugin_tool_manager {

class ToolManager;

// The bridge from the agent loop to the tool runtime: the tool calls of every model answer the loop
// announces (`toolCallsReceived`) are handled by the conversation's automation level: in chat a
// batch under blockAll, in build a batch under requireApprovalForHighRisk (each started as a task of
// its own after the announcement), in autonomous all calls submitted as jobs at once, before the
// announcement returns. The loop learns the outcomes from the tool manager's events and the job
// events. Main actor only; the observation ends when cancel() is called.
class ToolCallsObserver final : public logging_kit::SuperLog<ToolCallsObserver>,
                                public std::enable_shared_from_this<ToolCallsObserver> {
 public:
  static std::string emoji() { return "🔧"; }

  static std::shared_ptr<ToolCallsObserver> make(
      provider_agent_loop::AgentLoopProviding& agentLoop, std::shared_ptr<ToolManager> toolManager,
      std::shared_ptr<provider_conversation::ConversationManaging> conversationManager);

  // Stops observing the agent loop.
  void cancel();

 private:
  ToolCallsObserver(std::shared_ptr<ToolManager> toolManager,
                    std::shared_ptr<provider_conversation::ConversationManaging> conversationManager);
  void handle(const provider_agent_loop::AgentLoopEvent& event);

  std::shared_ptr<ToolManager> toolManager_;
  std::shared_ptr<provider_conversation::ConversationManaging> conversationManager_;
  std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> agentLoopObserver_;
};

}  // namespace kivo::plugin_tool_manager
