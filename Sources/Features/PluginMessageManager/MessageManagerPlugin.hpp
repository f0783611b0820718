#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::plugin_message_manager {

class MessageManager;

// Makes messages persistent. Its boot opens the message store ("messages.sqlite" in the storage
// service's folder for the plugin id; without a storage service "Kivo/MessageManager" in the user's
// private temporary directory), builds the message manager over it and puts it under
// MessageManaging in place of the in-memory default (unregistering that first). When the store
// cannot be opened, one error line is logged and the in-memory default stays. After registering
// it starts, without waiting, the one-time import of the previous version's messages
// ("db_production_v4" beside the storage service's data root; none without a storage service). Its
// shutdown waits until the manager's queued writes have run.
class MessageManagerPlugin final : public kernel_core::SuperPlugin,
                                   public kernel_core::PluginDataMigrating,
                                   public logging_kit::SuperLog<MessageManagerPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.message-store";
  static constexpr int pluginOrder = 8;
  static std::vector<std::string> pluginLegacyDataDirectoryNames() { return {"MessageManagerPlugin"}; }
  static kernel_core::PluginMetadata pluginMetadata();
  static std::string emoji() { return "💬"; }
  // Subsystem "com.vorlane.kivo", category "plugin.message-manager".
  static const platform::log::Logger& logger();

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override { return pluginMetadata(); }
  std::vector<std::string> legacyDataDirectoryNames() const override { return pluginLegacyDataDirectoryNames(); }

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  // Set once a boot has registered the persistent manager.
  const std::shared_ptr<MessageManager>& messageManager() const noexcept { return messageManager_; }

 private:
  std::shared_ptr<MessageManager> messageManager_;
};

}  // namespace kivo::plugin_message_manager
