/*
 * Subscribes a message sender to agent loop events through a weak pointer, so an event that
 * arrives after the sender is gone is dropped.
 */
#include "PluginMessageSender/AgentLoopObserver.hpp"

#include "PluginMessageSender/MessageSender.hpp"

namespace kivo::plugin_message_sender {

AgentLoopObserver::AgentLoopObserver(provider_agent_loop::AgentLoopProviding& agentLoop,
                                     const std::shared_ptr<MessageSender>& sender)
    : handle(agentLoop.addObserver([weak = std::weak_ptr(sender)](const provider_agent_loop::AgentLoopEvent& event) {
        if (const auto target = weak.lock()) target->handleAgentLoopEvent(event);
      })) {}

void AgentLoopObserver::cancel() {
  // A second call finds the handle empty and does nothing.
  if (handle) handle->cancel();
  handle.reset();
}

}  // namespace kivo::plugin_message_sender
