#include "PluginMessageManager/MessageManagerPlugin.hpp"

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/ServiceAtUse.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginMessageManager/MessageLegacyMigration.hpp"
#include "PluginMessageManager/MessageManager.hpp"
#include "PluginMessageManager/MessageStore.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_message_manager {

using kernel_core::KernelCoreContainer;
using platform::log::pub;

kernel_core::PluginMetadata MessageManagerPlugin::pluginMetadata() {
  return kernel_core::PluginMetadata(pluginID, "Message Manager",
                                     "PlatformPersistence 持久化消息管理（write-behind），替代默认内存实现", "1.0.0",
                                     kernel_core::PluginCategory::chat, kernel_core::PluginStage::preview,
                                     kernel_core::PluginEnablePolicy::required, {});
}

const platform::log::Logger& MessageManagerPlugin::logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "plugin.message-manager");
  return instance;
}

void MessageManagerPlugin::onBoot(KernelCoreContainer& kernel) {
  const auto storage = kernel.resolveProvider<provider_storage::StorageProviding>();
  const std::filesystem::path directory = storage ? storage->directory(pluginID) : MessageStore::defaultDirectory();

  std::shared_ptr<MessageStore> store;
  try {
    store = std::make_shared<MessageStore>(directory);
  } catch (...) {
    logger().error(pub(t()), "MessageStore 初始化失败，保留默认内存实现");
    return;
  }

  // Asked for at each message: a plugin that boots later may replace the conversation manager.
  auto conversations =
      kernel_core::serviceAtUse(kernel, kernel.resolveProvider<provider_conversation::ConversationManaging>());
  auto manager = std::make_shared<MessageManager>(store, directory, std::move(conversations));
  // The contract offers no hand-over of observers: whoever observes messages resolves the service
  // at the time it registers, which is after the boot for every current observer.
  kernel.unregisterProvider<provider_message::MessageManaging>();
  kernel.registerProvider<provider_message::MessageManaging>(manager);
  messageManager_ = std::move(manager);

  // The previous version's messages, once, in the background: the boot neither waits nor keeps it.
  // Only beside a real data root: the temporary fallback has no earlier version beside it, and
  // what lies there is nobody's history to import.
  const auto legacyRoot = storage ? legacyDataRootDirectory(storage->dataRootDirectory()) : std::nullopt;
  const auto migration = std::make_shared<MessageLegacyMigration>(V4MessageReader::make(legacyRoot), store, directory);
  platform::async::spawn([migration]() -> platform::async::Task<void> { co_await migration->run(); });
}

void MessageManagerPlugin::onShutdown(KernelCoreContainer&) {
  if (messageManager_) messageManager_->flushPendingWrites();
}

}  // namespace kivo::plugin_message_manager
