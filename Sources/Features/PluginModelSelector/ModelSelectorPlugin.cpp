/*
 * Builds the model picker's objects at boot, each on top of the ones before it, and puts its
 * button into the chat's action bar. Boot stops early when a required service is missing, which
 * leaves the members null, so the later hooks test them before use. Refreshes held during a kernel
 * start are released in onReady. Shutdown undoes the work, starting with the selector model's
 * subscriptions.
 */
#include "PluginModelSelector/ModelSelectorPlugin.hpp"

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_model_selector {

using platform::log::pub;
using provider_chat_section::ChatSectionProviding;
using provider_conversation::ConversationManaging;
using provider_llm_manager::LLMManaging;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance(ModelSelectorPlugin::pluginID, "ModelSelector");
  return instance;
}

// Used both to register and to remove the bar item, so the two ids can't drift apart.
std::string barItemID() { return std::string(ModelSelectorPlugin::pluginID) + ModelSelectorPlugin::barItemSuffix; }

}  // namespace

kernel_core::PluginMetadata ModelSelectorPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Model Selector", "", "1.0.0", kernel_core::PluginCategory::core,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void ModelSelectorPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  // The first missing service ends the look-ups.
  std::shared_ptr<ChatSectionProviding> chatSection;
  std::shared_ptr<LLMManaging> manager;
  std::shared_ptr<ConversationManaging> conversations;
  if (kernel.hasProvider<ChatSectionProviding>()) chatSection = kernel.resolveProvider<ChatSectionProviding>();
  if (chatSection && kernel.hasProvider<LLMManaging>()) manager = kernel.resolveProvider<LLMManaging>();
  if (manager && kernel.hasProvider<ConversationManaging>()) conversations = kernel.resolveProvider<ConversationManaging>();
  // The look-ups are chained, so this one pointer speaks for all three: with no chat section,
  // manager stays null, and conversations with it.
  if (!conversations) {
    logger().error(pub(t()), "Failed to resolve ChatSectionProviding, LLMManaging, ConversationManaging from kernel");
    return;
  }

  std::shared_ptr<provider_message::MessageManaging> messages;
  if (kernel.hasProvider<provider_message::MessageManaging>()) {
    messages = kernel.resolveProvider<provider_message::MessageManaging>();
  }
  auto recorder = std::make_shared<const ModelSwitchTimelineRecorder>(std::move(messages));
  selectionCapability_ = std::make_shared<ModelSelectionCapabilityAdapter>(conversations, manager, std::move(recorder));

  // Left empty without storage; the usage store is still created, so the rest of the boot needs no
  // special case.
  std::optional<std::filesystem::path> directory;
  if (kernel.hasProvider<provider_storage::StorageProviding>()) {
    directory = kernel.resolveProvider<provider_storage::StorageProviding>()->directory(pluginID);
  } else {
    logger().error(pub(t()), "StorageProviding unavailable; provider usage will not be persisted");
  }
  usageStore_ = std::make_shared<ProviderUsageStore>(std::move(directory));
  selectionBox_ = LLMProviderManagerBox::make(manager, selectionCapability_);
  // Booted by a kernel's start, the box takes the providers the plugins after this one register as
  // one change, when every plugin has booted.
  if (kernel.lifecycleState() == kernel_core::KernelLifecycleState::starting) selectionBox_->holdRefreshes();

  std::shared_ptr<provider_toast::ToastProviding> toast;
  if (kernel.hasProvider<provider_toast::ToastProviding>()) toast = kernel.resolveProvider<provider_toast::ToastProviding>();
  viewModel_ = ModelSelectorViewModel::make(selectionBox_, usageStore_,
                                            std::make_shared<ModelSelectorToastCapabilityAdapter>(std::move(toast)));

  provider_chat_section::ChatSectionBarItem item;
  item.id = barItemID();
  item.order = 200;
  item.scope = provider_chat_section::ChatSectionScope::global();
  item.placement = provider_chat_section::ChatSectionBarPlacement::actionLeading;
  // The closure owns a reference to the selector model, which therefore lives on until the chat
  // section lets go of the item, even after viewModel_ is reset.
  item.makeView = [viewModel = viewModel_]() -> ui_core::AnyView {
    return ui_core::AnyView(ActionBarButton{viewModel});
  };
  // Comes last, when everything the button's view reaches through the selector model exists.
  chatSection->registerBarItems({std::move(item)});
}

void ModelSelectorPlugin::onReady(kernel_core::KernelCoreContainer&) {
  // Null when boot ended early. The call is made whether or not boot held the refreshes.
  if (selectionBox_) selectionBox_->releaseRefreshes();
}

void ModelSelectorPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  // Resetting the pointer would not be enough, because the registered bar item still holds the
  // selector model; tearDown ends its subscriptions whoever else owns it.
  if (viewModel_) viewModel_->tearDown();
  viewModel_.reset();
  selectionBox_.reset();
  selectionCapability_.reset();
  // Looks the service up again, since the plugin keeps no pointer to it, and the kernel may not
  // have it at this point.
  if (kernel.hasProvider<ChatSectionProviding>()) kernel.resolveProvider<ChatSectionProviding>()->unregisterBarItem(barItemID());
}

}  // namespace kivo::plugin_model_selector
