/*
 * Puts the conversation state service into the kernel and connects its sources. Booting first
 * resolves the three required services, then registers a new provider, and only then creates the
 * observers that write to it. The three observers and the deletion callback share that one
 * provider, so their changes meet in the same snapshots. Shutting down ends the four
 * subscriptions.
 */
#include "PluginConversationState/ConversationStatePlugin.hpp"

#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "PluginConversationState/ConversationStateLog.hpp"
#include "ProviderConversation/ConversationManaging.hpp"

namespace kivo::plugin_conversation_state {

using platform::log::pub;
using provider_agent_loop::AgentLoopProviding;
using provider_conversation::ConversationEvent;
using provider_conversation::ConversationManaging;
using provider_conversation_state::ConversationStateProviding;
using provider_message_sender::MessageSendingProviding;
using provider_tool_manager::ToolManagerProviding;

std::vector<std::string> ConversationStatePlugin::dependencies() const {
  // The plugins that put the real agent loop, tool manager and message sender in service.
  return {"com.vorlane.kivo.plugin.agent-loop", "com.vorlane.kivo.plugin.tool-manager",
          "com.vorlane.kivo.plugin.message-sender"};
}

kernel_core::PluginMetadata ConversationStatePlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Conversation State",
                                     "Maintains conversation state from agent and tool events.", "1.0.0",
                                     kernel_core::PluginCategory::core, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void ConversationStatePlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  const auto& log = state_log::plugin();
  // The three required services are looked up before anything is replaced: if one is missing, boot
  // returns and an earlier boot's provider and observers stay as they were.
  const auto agentLoop = kernel.resolveProvider<AgentLoopProviding>();
  if (!agentLoop) {
    log.error(pub(t()), "AgentLoopProviding not registered; cannot create ConversationStateProvider");
    return;
  }
  const auto toolManager = kernel.resolveProvider<ToolManagerProviding>();
  if (!toolManager) {
    log.error(pub(t()), "ToolManagerProviding not registered; cannot create ConversationStateProvider");
    return;
  }
  const auto sender = kernel.resolveProvider<MessageSendingProviding>();
  if (!sender) {
    log.error(pub(t()), "MessageSendingProviding not registered; cannot observe sending state");
    return;
  }

  auto provider = std::make_shared<ConversationStateProvider>();
  // The earlier registration is removed before the new provider takes its place. Whoever still
  // holds the earlier provider gets no more updates from this plugin once the observers below are
  // replaced.
  kernel.unregisterProvider<ConversationStateProviding>();
  kernel.registerProvider<ConversationStateProviding>(provider);

  // An earlier boot's observers are stopped before new ones are made, so they don't go on feeding
  // the replaced provider.
  if (agentLoopObserver_) agentLoopObserver_->cancel();
  if (toolManagerObserver_) toolManagerObserver_->stop();
  if (senderObserver_) senderObserver_->cancel();
  agentLoopObserver_ = AgentLoopStateObserver::make(agentLoop, provider);
  toolManagerObserver_ = ToolManagerStateObserver::make(*toolManager, provider);
  senderObserver_ = MessageSenderStateObserver::make(*sender, provider);

  // Dropped before the lookup, so a boot that finds no conversation manager leaves no callback
  // tied to the earlier provider.
  if (conversationObserver_) std::exchange(conversationObserver_, nullptr)->cancel();
  const auto conversations = kernel.resolveProvider<ConversationManaging>();
  // Only the cleanup of deleted conversations needs this service, so boot keeps what it has set up
  // when it is missing.
  if (!conversations) {
    log.error(pub(t()), "ConversationManaging not registered; deleted conversations will keep their state");
    return;
  }
  // The callback owns the provider but holds the tool observer weakly, so the subscription alone
  // doesn't keep that observer alive.
  std::weak_ptr<ToolManagerStateObserver> toolObserver = toolManagerObserver_;
  conversationObserver_ =
      conversations->addConversationObserver([provider, toolObserver](const ConversationEvent& event) {
        if (event.kind != ConversationEvent::Kind::deleted || !event.conversationID) return;
        provider->removeState(*event.conversationID);
        if (auto observer = toolObserver.lock()) observer->forgetConversation(*event.conversationID);
      });
}

void ConversationStatePlugin::onShutdown(kernel_core::KernelCoreContainer&) {
  // Each member is emptied before its subscription ends, so a second shutdown does nothing and a
  // later boot finds nothing left to stop.
  if (auto observer = std::exchange(agentLoopObserver_, nullptr)) observer->cancel();
  if (auto observer = std::exchange(toolManagerObserver_, nullptr)) observer->stop();
  if (auto observer = std::exchange(senderObserver_, nullptr)) observer->cancel();
  if (auto handle = std::exchange(conversationObserver_, nullptr)) handle->cancel();
}

}  // namespace kivo::plugin_conversation_state
