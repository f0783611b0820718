#pragma once

#include <memory>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginMCP/MCPConnectionManager.hpp"
#include "PluginMCP/MCPServerContributor.hpp"
#include "PluginMCP/MCPServerRegistry.hpp"

namespace kivo::plugin_mcp {

// The MCP integration in the kernel: at boot the contributor, the registry over the plugin's data
// directory and the connection manager, the contribution service, the "MCP Servers" settings page,
// and a task that connects the auto-start servers once the boot is over. At shutdown every MCP tool
// is withdrawn and the servers are disconnected in a task that keeps the manager alive until done.
class MCPPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<MCPPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.mcp";
  static constexpr const char* settingsEntryID = "com.vorlane.kivo.plugin.mcp.settings";
  static constexpr const char* bundleName = "PluginMCP_PluginMCP.bundle";
  static constexpr const char* fallbackFolderName = "PluginMCP";

  std::string id() const override { return pluginID; }
  int order() const override { return 270; }
  kernel_core::PluginMetadata metadata() const override;

  // Fails only when the kernel refuses the contribution service (one is already registered).
  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<MCPServerRegistry>& registry() const noexcept { return registry_; }
  const std::shared_ptr<MCPConnectionManager>& manager() const noexcept { return manager_; }
  const std::shared_ptr<MCPServerContributor>& contributor() const noexcept { return contributor_; }

 private:
  std::shared_ptr<MCPServerRegistry> registry_;
  std::shared_ptr<MCPConnectionManager> manager_;
  std::shared_ptr<MCPServerContributor> contributor_;
};

}  // namespace kivo::plugin_mcp
