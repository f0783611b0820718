#pragma once

#include <memory>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginConversationPendingMessage/PendingMessageObserver.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_conversation_pending_message {

// The pending list: one compact row per queued message of the selected conversation (see
// pendingMessageRows), each with a button that cancels it; nothing at all without rows. It draws
// afresh on every change the view model announces.
struct PendingMessageListView {
  std::shared_ptr<PendingMessageViewModel> viewModel;
  bool operator==(const PendingMessageListView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// Shows the message sender's pending queue of the selected conversation at the bottom of the chat
// column, with a cancel per message. Boot makes the two capabilities and the view model and
// registers the chat-section item; ready starts the observer; shutdown stops it and removes the
// item. A missing service is logged and leaves the plugin inert.
class ConversationPendingMessagePlugin final : public kernel_core::SuperPlugin,
                                               public logging_kit::SuperLog<ConversationPendingMessagePlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.conversation-pending-message";
  static std::string listItemID() { return std::string(pluginID) + ".pending-list"; }

  std::string id() const override { return pluginID; }
  int order() const override { return 82; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onReady(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<PendingMessageViewModel>& viewModel() const noexcept { return viewModel_; }
  const std::shared_ptr<PendingMessageObserver>& observer() const noexcept { return observer_; }

 private:
  std::shared_ptr<PendingMessageViewModel> viewModel_;
  std::shared_ptr<PendingMessageObserver> observer_;
  std::shared_ptr<PendingMessageSendingCapability> messageCapability_;
  std::shared_ptr<PendingMessageConversationCapability> conversationCapability_;
};

}  // namespace kivo::plugin_conversation_pending_message
