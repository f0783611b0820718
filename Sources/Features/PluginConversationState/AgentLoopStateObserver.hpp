#pragma once

#include <memory>

#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginConversationState/ConversationStateProvider.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"

namespace kivo::plugin_conversation_state {

// Follows the agent loop's turns into the conversation's snapshot: turn id, loop state, tool and
// authorization state, activity, the job counts at a turn's start and the last error. Events of a
// turn other than the one the snapshot follows are dropped (a start or resume always applies); a
// suspension counts only when the live agent loop still waits on it.
class AgentLoopStateObserver final : public std::enable_shared_from_this<AgentLoopStateObserver>,
                                     public logging_kit::SuperLog<AgentLoopStateObserver> {
 public:
  // Subscribes at once; the subscription holds the observer weakly.
  static std::shared_ptr<AgentLoopStateObserver> make(
      const std::shared_ptr<provider_agent_loop::AgentLoopProviding>& agentLoop,
      std::shared_ptr<ConversationStateProvider> provider);

  AgentLoopStateObserver(std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop,
                         std::shared_ptr<ConversationStateProvider> provider);

  void process(const provider_agent_loop::AgentLoopEvent& event);
  // Ends the subscription.
  void cancel();

  const std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle>& handle() const noexcept { return handle_; }

 private:
  bool followsOtherTurn(const platform::foundation::UUID& conversationID,
                        const platform::foundation::UUID& turnID) const;
  bool confirms(const provider_agent_loop::AgentLoopEvent::Suspended& event) const;

  std::shared_ptr<ConversationStateProvider> provider_;
  std::weak_ptr<provider_agent_loop::AgentLoopProviding> agentLoop_;
  std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> handle_;
};

}  // namespace kivo::plugin_conversation_state
