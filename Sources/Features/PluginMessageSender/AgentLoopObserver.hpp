#pragma once

#include <memory>

#include "ProviderAgentLoop/AgentLoopProviding.hpp"

namespace kivo::plugin_message_sender {

class MessageSender;

// Passes every event of the agent loop to the sender while the sender exists (it is held weakly).
// Releasing the observer does not end the subscription; cancel() does.
class AgentLoopObserver {
 public:
  AgentLoopObserver(provider_agent_loop::AgentLoopProviding& agentLoop, const std::shared_ptr<MessageSender>& sender);

  void cancel();

  std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> handle;
};

}  // namespace kivo::plugin_message_sender
