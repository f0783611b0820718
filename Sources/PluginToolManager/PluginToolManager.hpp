#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::plugin_tool_manager {

class ToolManager;
class ToolCallsObserver;

// Puts the tool runtime into the kernel. Its boot makes the one ToolManager of the process with the
// tool-call history and the job store in the plugin's data directory (none without a storage
// service), registers the built-in tools and puts the manager under ToolManagerProviding in place of
// the in-memory default. Its ready links the manager to the conversation service and starts the
// bridge that runs the agent loop's tool batches. Its shutdown ends the bridge and blocks until the
// pending job records and tool-call rows are written.
class PluginToolManager final : public kernel_core::SuperPlugin,
                                public kernel_core::PluginDataMigrating,
                                public logging_kit::SuperLog<PluginToolManager> {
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

 private:
  std::shared_ptr<ToolManager> service_;
  std::shared_ptr<ToolCallsObserver> agentLoopToolCallsObserver_;
};

}  // namespace kivo::plugin_tool_manager
