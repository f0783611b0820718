/*
 * Installs the title features at boot and removes them at shutdown. onBoot() resolves its four
 * required services before it changes anything, then sets up the title service, the header
 * observer, the tool and the bar item in that order. onShutdown() treats each removal separately,
 * so it can also follow a boot that stopped early. The header view model links the observer that
 * writes the title with the views that show it, and as a member it stays in place across a
 * shutdown.
 */
#include "PluginConversationTitle/ConversationTitlePlugin.hpp"

#include <utility>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginConversationTitle/TitleLog.hpp"
#include "PluginConversationTitle/TitleUpdateTool.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_conversation_title {

using platform::async::Task;
using platform::log::pub;
using provider_chat_section::ChatSectionBarItem;
using provider_chat_section::ChatSectionBarPlacement;
using provider_chat_section::ChatSectionProviding;
using provider_chat_section::ChatSectionScope;
using provider_conversation::ConversationManaging;
using provider_llm_manager::LLMManaging;
using provider_message::MessageManaging;
using provider_tool_manager::ToolManagerProviding;

namespace {

// Takes the service by value, so the coroutine frame keeps it alive until the backfill ends, even
// after onShutdown() has given up the plugin's own pointer.
Task<void> backfill(std::shared_ptr<TitleService> service) {
  auto run = service->backfillPlaceholderTitles();
  co_await std::move(run);
}

}  // namespace

kernel_core::PluginMetadata ConversationTitlePlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Conversation Title", "", "1.0.0", kernel_core::PluginCategory::chat,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void ConversationTitlePlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  const auto& log = title_log::plugin();
  const auto chatSection = kernel.resolveProvider<ChatSectionProviding>();
  if (!chatSection) {
    log.error(pub(t()), "Failed to resolve ChatSectionProviding from kernel while booting conversation title plugin");
    return;
  }
  const auto conversations = kernel.resolveProvider<ConversationManaging>();
  if (!conversations) {
    log.error(pub(t()), "Failed to resolve ConversationManaging from kernel while booting conversation title plugin");
    return;
  }
  const auto messages = kernel.resolveProvider<MessageManaging>();
  if (!messages) {
    log.error(pub(t()), "Failed to resolve MessageManaging from kernel while booting conversation title plugin");
    return;
  }
  const auto llm = kernel.resolveProvider<LLMManaging>();
  if (!llm) {
    log.error(pub(t()), "Failed to resolve LLMManaging from kernel while booting conversation title plugin");
    return;
  }

  autoTitleService_ = TitleService::make(kernel, conversations, messages, llm);
  // Spawned, not awaited: onBoot() is no coroutine and does not wait for the backfill to finish.
  if (autoTitleService_->isEnabled()) platform::async::spawn(backfill(autoTitleService_));

  // On a repeated boot the earlier observer is cancelled before the new one subscribes, so the two
  // do not both write to the view model.
  if (auto previous = std::exchange(headerObserver_, nullptr)) previous->cancel();
  headerObserver_ = ConversationTitleHeaderObserver::make(conversations, headerViewModel_);

  // Unlike the four services above, the tool manager is optional: without it an error is logged
  // and the header is still registered.
  if (const auto tools = kernel.resolveProvider<ToolManagerProviding>()) {
    tools->registerTool(std::make_shared<const TitleUpdateTool>(TitleUpdateTool::toolName, conversations), pluginID);
  } else {
    log.error(pub(t()), "Failed to resolve ToolManagerProviding while registering conversation title tool");
  }

  ChatSectionBarItem header;
  header.id = headerItemID();
  header.order = 0;
  header.scope = ChatSectionScope::global();
  header.placement = ChatSectionBarPlacement::header;
  // Captures the view model and not the plugin, so the views made here share one model and do not
  // depend on the plugin's lifetime.
  header.makeView = [viewModel = headerViewModel_]() -> ui_core::AnyView {
    return ui_core::AnyView(HeaderView{viewModel});
  };
  std::vector<ChatSectionBarItem> items;
  items.push_back(std::move(header));
  chatSection->registerBarItems(std::move(items));
}

void ConversationTitlePlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  const auto& log = title_log::plugin();
  if (auto observer = std::exchange(headerObserver_, nullptr)) observer->cancel();

  // Providers are resolved anew rather than kept from boot. A missing one is logged and the
  // remaining steps still run.
  if (const auto chatSection = kernel.resolveProvider<ChatSectionProviding>()) {
    chatSection->unregisterBarItem(headerItemID());
  } else {
    log.error(pub(t()), "Failed to resolve ChatSectionProviding while removing conversation title header");
  }

  // After a boot that returned early there is no service, so the else branch logs that. The
  // exchange also keeps a second shutdown from stopping the same service again.
  if (auto service = std::exchange(autoTitleService_, nullptr)) {
    service->stop();
  } else {
    log.error(pub(t()), "Failed to stop conversation title service because it is unavailable");
  }

  if (const auto tools = kernel.resolveProvider<ToolManagerProviding>()) {
    tools->unregisterTool(TitleUpdateTool::toolName);
  } else {
    log.error(pub(t()), "Failed to resolve ToolManagerProviding while removing conversation title tool");
  }
}

}  // namespace kivo::plugin_conversation_title
