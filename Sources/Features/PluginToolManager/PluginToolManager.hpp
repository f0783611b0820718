#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::background_tasks {
class BackgroundTaskRegistry;
class BackgroundTaskNotificationCoordinator;
}  // namespace kivo::background_tasks

namespace kivo::plugin_tool_manager {

class ToolManager;
class ToolCallsObserver;

// Puts the tool runtime into the kernel. Its boot makes the one ToolManager of the process with the
// tool-call history, the job store and the background-task registry in the plugin's data directory
// (none of them without a storage service; the registry is also registered under its own type),
// registers the built-in tools and puts the manager under ToolManagerProviding in place of the
// in-memory default. Its ready links the manager to the conversation service, starts the bridge that
// runs the agent loop's tool batches and turns finished background tasks into notices in their
// conversations. Its shutdown ends the bridge, stops every running background task and blocks until
// that is done and the pending job records and tool-call rows are written.
class PluginToolManager final : public kernel_core::SuperPlugin,
                                public kernel_core::PluginDataMigrating,
                                public logging_kit::SuperLog<PluginToolManager>,
                                public std::enable_shared_from_this<PluginToolManager> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.tool-manager";
  static constexpr int pluginOrder = 6;
  static std::string emoji() { return "🔧"; }
  static kernel_core::PluginMetadata pluginMetadata();

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override { return pluginMetadata(); }
  std::vector<std::string> legacyDataDirectoryNames() const override { return {"ToolManager"}; }

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onReady(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  // The manager made at boot; none before the boot and after the shutdown.
  const std::shared_ptr<ToolManager>& service() const noexcept { return service_; }
  const std::shared_ptr<background_tasks::BackgroundTaskRegistry>& backgroundTaskRegistry() const noexcept {
    return backgroundTaskRegistry_;
  }
  const std::shared_ptr<background_tasks::BackgroundTaskNotificationCoordinator>&
  backgroundTaskNotificationCoordinator() const noexcept {
    return backgroundTaskNotificationCoordinator_;
  }

 private:
  void observeBackgroundTasks();

  std::shared_ptr<ToolManager> service_;
  std::shared_ptr<ToolCallsObserver> agentLoopToolCallsObserver_;
  std::shared_ptr<background_tasks::BackgroundTaskRegistry> backgroundTaskRegistry_;
  std::shared_ptr<background_tasks::BackgroundTaskNotificationCoordinator> backgroundTaskNotificationCoordinator_;
  std::optional<platform::foundation::UUID> backgroundTaskObserverID_;
};

}  // namespace kivo::plugin_tool_manager
