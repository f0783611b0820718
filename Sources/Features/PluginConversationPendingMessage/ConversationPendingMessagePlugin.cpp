/*
 * Puts the pending-message list into the chat section and ties its lifetime to the plugin's. Boot
 * resolves the services and builds the shared objects, ready gives them to an observer, and
 * shutdown undoes both steps. The view model is shared by the registered view and the observer,
 * which is how the two meet. Boot has to come before ready, since null members there mean that
 * boot did not finish.
 */
#include "PluginConversationPendingMessage/ConversationPendingMessagePlugin.hpp"

#include <utility>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginConversationPendingMessage/PendingMessageCapabilityAdapters.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"

namespace kivo::plugin_conversation_pending_message {

using platform::log::pub;
using provider_chat_section::ChatSectionItem;
using provider_chat_section::ChatSectionPlacement;
using provider_chat_section::ChatSectionProviding;
using provider_chat_section::ChatSectionScope;
using provider_conversation::ConversationManaging;
using provider_message_sender::MessageSendingProviding;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance(ConversationPendingMessagePlugin::pluginID, "ConversationPendingMessage");
  return instance;
}

}  // namespace

kernel_core::PluginMetadata ConversationPendingMessagePlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Conversation Pending Message", "", "1.0.0",
                                     kernel_core::PluginCategory::chat, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void ConversationPendingMessagePlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  const auto chatSection = kernel.resolveProvider<ChatSectionProviding>();
  const auto sender = kernel.resolveProvider<MessageSendingProviding>();
  // The three services are resolved before a member is assigned, so an early return leaves the
  // members null, which onReady checks for.
  if (!chatSection || !sender) {
    logger().error(pub(t()), "Failed to resolve ChatSectionProviding or MessageSendingProviding from kernel");
    return;
  }
  const auto conversations = kernel.resolveProvider<ConversationManaging>();
  if (!conversations) {
    logger().error(pub(t()), "Failed to resolve ConversationManaging from kernel");
    return;
  }

  messageCapability_ = std::make_shared<PendingMessageSendingCapabilityAdapter>(sender);
  conversationCapability_ = std::make_shared<PendingMessageConversationCapabilityAdapter>(conversations);
  viewModel_ = std::make_shared<PendingMessageViewModel>(messageCapability_);

  ChatSectionItem item;
  item.id = listItemID();
  item.order = 82;
  item.scope = ChatSectionScope::global();
  item.placement = ChatSectionPlacement::bottomFixed;
  item.fillsRemainingHeight = false;
  item.showsTrailingDivider = false;
  // The item stays active even with an empty queue; the view itself then shows nothing.
  item.isActive = [] { return true; };
  // The closure holds its own shared pointer, so the view model lives on after onShutdown resets
  // the member, for as long as the section keeps this item.
  item.makeView = [viewModel = viewModel_]() -> ui_core::AnyView {
    return ui_core::AnyView(PendingMessageListView{viewModel});
  };
  std::vector<ChatSectionItem> items;
  items.push_back(std::move(item));
  chatSection->registerItems(std::move(items));
}

void ConversationPendingMessagePlugin::onReady(kernel_core::KernelCoreContainer&) {
  if (!viewModel_ || !messageCapability_ || !conversationCapability_) {
    logger().error(pub(t()), "Failed to initialize PendingMessageObserver: required providers unavailable");
    return;
  }
  // If ready runs again, the earlier observer is stopped first so that two do not serve the same
  // view model.
  if (observer_) observer_->stop();
  observer_ = PendingMessageObserver::make(messageCapability_, conversationCapability_, viewModel_);
}

void ConversationPendingMessagePlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  // The observer is stopped before the objects it was given are released. The exchange has already
  // emptied the member by then, so a repeated shutdown finds nothing to stop.
  if (auto observer = std::exchange(observer_, nullptr)) observer->stop();
  messageCapability_.reset();
  conversationCapability_.reset();
  viewModel_.reset();
  if (const auto chatSection = kernel.resolveProvider<ChatSectionProviding>())
    chatSection->unregisterItem(listItemID());
}

}  // namespace kivo::plugin_conversation_pending_message
