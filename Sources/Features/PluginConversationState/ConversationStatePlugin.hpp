#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginConversationState/AgentLoopStateObserver.hpp"
#include "PluginConversationState/ConversationStateProvider.hpp"
#include "PluginConversationState/MessageSenderStateObserver.hpp"
#include "PluginConversationState/ToolManagerStateObserver.hpp"
#include "ProviderConversation/ConversationObserverHandles.hpp"

namespace kivo::plugin_conversation_state {

// Keeps the live state of every conversation. At boot it registers a new, empty
// ConversationStateProvider (replacing whatever was there) and feeds it from the agent loop, the
// tool manager and the message sender; a deleted conversation's state is dropped. It boots after
// the plugins of those three services. At shutdown the subscriptions end and the service stays
// registered with its last state.
class ConversationStatePlugin final : public kernel_core::SuperPlugin,
                                      public logging_kit::SuperLog<ConversationStatePlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.conversation-state";

  static std::string emoji() { return "🔄"; }

  std::string id() const override { return pluginID; }
  int order() const override { return 10; }
  std::vector<std::string> dependencies() const override;
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<AgentLoopStateObserver>& agentLoopObserver() const noexcept { return agentLoopObserver_; }
  const std::shared_ptr<ToolManagerStateObserver>& toolManagerObserver() const noexcept { return toolManagerObserver_; }
  const std::shared_ptr<MessageSenderStateObserver>& senderObserver() const noexcept { return senderObserver_; }

 private:
  std::shared_ptr<AgentLoopStateObserver> agentLoopObserver_;
  std::shared_ptr<ToolManagerStateObserver> toolManagerObserver_;
  std::shared_ptr<MessageSenderStateObserver> senderObserver_;
  std::shared_ptr<provider_conversation::ConversationObserverHandle> conversationObserver_;
};

}  // namespace kivo::plugin_conversation_state
