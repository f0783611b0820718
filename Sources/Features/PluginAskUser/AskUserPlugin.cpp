/*
 * Connects the ask-user feature to the kernel at boot and takes it down at shutdown. Boot has two
 * stages: the tool needs the conversations and the tool manager, and the chat section additionally
 * needs the agent loop and the section provider. The view model belongs to the plugin, while the
 * registered section refers to it weakly. Shutdown checks each piece separately, so it also works
 * after a boot that stopped halfway.
 */
#include "PluginAskUser/AskUserPlugin.hpp"

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginAskUser/AskUserChatViewModel.hpp"
#include "PluginAskUser/AskUserQuestionPanel.hpp"
#include "PluginAskUser/AskUserTool.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessageSender/MessageSendingProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::plugin_ask_user {

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance(AskUserPlugin::pluginID, "AskUser");
  return instance;
}

}  // namespace

kernel_core::PluginMetadata AskUserPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Ask User", "", "1.0.0", kernel_core::PluginCategory::general,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void AskUserPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  // Done ahead of the provider checks. The bridge holds the sender weakly, and without one a
  // submitted answer does nothing.
  AskUserBridge::shared().setMessageSender(kernel.resolveProvider<provider_message_sender::MessageSendingProviding>());
  auto conversations = kernel.resolveProvider<provider_conversation::ConversationManaging>();
  auto toolManager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>();
  if (!conversations || !toolManager) {
    logger().error(platform::log::pub(t()), "Failed to resolve ConversationManaging, ToolManagerProviding from kernel");
    return;
  }
  toolManager->registerTool(std::make_shared<AskUserTool>(conversations), pluginID);

  auto agentLoop = kernel.resolveProvider<provider_agent_loop::AgentLoopProviding>();
  auto chatSection = kernel.resolveProvider<provider_chat_section::ChatSectionProviding>();
  // The tool stays registered even when there is nowhere in the chat column to show its question.
  if (!agentLoop || !chatSection) return;
  chatViewModel_ = AskUserChatViewModel::make(conversations, agentLoop);
  provider_chat_section::ChatSectionItem item;
  item.id = sectionID;
  item.order = 90;
  item.scope = provider_chat_section::ChatSectionScope::global();
  item.placement = provider_chat_section::ChatSectionPlacement::bottomFixed;
  // The section provider keeps makeView beyond this call; a strong pointer in it would hold the
  // model past the reset in onShutdown(). Once the model is gone, the view is built with a null
  // pointer.
  std::weak_ptr<AskUserChatViewModel> model = chatViewModel_;
  item.makeView = [model]() -> ui_core::AnyView {
    return ui_core::AnyView(AskUserChatSectionView{model.lock()});
  };
  chatSection->registerItems({std::move(item)});
}

void AskUserPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  // The section goes first, so it is withdrawn before the model behind it is stopped.
  if (auto chatSection = kernel.resolveProvider<provider_chat_section::ChatSectionProviding>())
    chatSection->unregisterItem(sectionID);
  if (chatViewModel_) {
    // A view may still share the model, so reset() alone might not destroy it; stop() ends the
    // observations and clears the question regardless.
    chatViewModel_->stop();
    chatViewModel_.reset();
  }
  if (auto toolManager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>())
    toolManager->unregisterTool(AskUserTool::toolName);
}

}  // namespace kivo::plugin_ask_user
