/*
 * Wires the MCP parts into the kernel. onBoot() builds contributor, registry and connection
 * manager in that order, as each needs the one before, then publishes them: the contribution
 * service, the wait for arriving tools and the settings page. Callbacks handed out hold weak
 * pointers, so the plugin's own members decide how long the parts live. onShutdown() takes the
 * tools, the wait and the page back and leaves closing the sessions to a task.
 */
#include "PluginMCP/MCPPlugin.hpp"

#include "KernelCore/KernelCoreContainer.hpp"
#include "KitTestIsolation/IsolatedDirectoryGuard.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginMCP/MCPSettingsModels.hpp"
#include "PluginMCP/MCPSettingsViews.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_mcp {

namespace async = platform::async;

kernel_core::PluginMetadata MCPPlugin::metadata() const {
  return kernel_core::PluginMetadata(
      pluginID, "MCP",
      "Connects any MCP server (GitHub, a file-system server, a database and the like) so that the agent can use its tools",
      "1.0.0", kernel_core::PluginCategory::integration, kernel_core::PluginStage::preview,
      kernel_core::PluginEnablePolicy::required, {});
}

namespace {

std::filesystem::path dataDirectory(kernel_core::KernelCoreContainer& kernel) {
  // Stays empty when no storage provider is found. The guard receives it together with a function
  // that builds the fallback folder under the application support directory.
  std::optional<std::filesystem::path> fromStorage;
  if (auto storage = kernel.resolveProvider<provider_storage::StorageProviding>()) {
    fromStorage = storage->directory(MCPPlugin::pluginID);
  }
  // The fallback is used as it is: a missing folder makes the registry's writes fail rather than
  // appear somewhere.
  return kit_test_isolation::IsolatedDirectoryGuard::resolve(fromStorage, "MCPPlugin", "onBoot(kernel:)", [] {
    return platform::paths::applicationSupportDirectory().value_or(std::filesystem::path()) /
           MCPPlugin::fallbackFolderName;
  });
}

// Runs for a request that may outlive the plugin: once the manager is gone it ends at once and
// reports nothing. Otherwise the locked pointer keeps the manager alive for the whole wait.
async::Task<void> connectingSettled(std::weak_ptr<MCPConnectionManager> held,
                                    provider_tool_manager::ArrivalReport report) {
  auto manager = held.lock();
  if (!manager) co_return;
  // Turns bare names into display lines: GitHub becomes MCP server "GitHub" where the string is
  // not translated. An empty list passes through as it is, which tells the receiver that nothing
  // is awaited any more.
  std::function<void(std::vector<std::string>)> waitingFor = [report](std::vector<std::string> servers) {
    for (auto& server : servers) {
      server = localization_kit::KivoLocalization::fillingPlaceholders(MCPLocalization::string("MCP server \"%@\""),
                                                                       {server});
    }
    if (report) report(std::move(servers));
  };
  co_await manager->connectingSettled(MCPConnectionManager::connectingWaitBound, std::move(waitingFor));
}

}  // namespace

void MCPPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  contributor_ = std::make_shared<MCPServerContributor>();
  // Loading the saved servers happens inside make(), which then hooks the registry to the
  // contributor, so servers offered by plugins that boot later still arrive.
  registry_ = MCPServerRegistry::make(dataDirectory(kernel), contributor_);
  auto toolManager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>();
  MCPPermissionPolicy policy;
  // Has to be set before the next call, because the manager keeps its own copy of the policy.
  policy.unknownDefault = CommandRiskLevel::high;
  manager_ = MCPConnectionManager::make(registry_, toolManager, pluginID, policy);
  // Placed ahead of the tool wait and the settings page: if the registration throws, neither of
  // them has been set up yet.
  kernel.registerProvider<provider_mcp::MCPServerContributionProviding>(contributor_);
  // A prompt sent right after start-up waits for the servers still connecting, so that their tools
  // are offered to its first request.
  if (toolManager) {
    // The tool manager stores this function, so a strong pointer in it would keep the connection
    // manager alive after shutdown.
    toolManager->setArrivingTools(pluginID, [manager = std::weak_ptr<MCPConnectionManager>(manager_)](
                                                provider_tool_manager::ArrivalReport report) {
      return connectingSettled(manager, std::move(report));
    });
  }

  // A host without settings (the headless server) simply has no page: asked first, so that the
  // miss is not reported as a failure.
  if (auto settings = kernel.hasProvider<provider_setting_view::SettingViewProviding>()
                          ? kernel.resolveProvider<provider_setting_view::SettingViewProviding>()
                          : nullptr) {
    // The page holds the registry and manager only weakly through this plugin's lifetime: a page
    // asked for after shutdown is empty.
    std::weak_ptr<MCPServerRegistry> registry = registry_;
    std::weak_ptr<MCPConnectionManager> manager = manager_;
    provider_setting_view::SettingEntryItem entry(settingsEntryID, MCPLocalization::string("MCP Servers"), "link", 270,
                                                  std::nullopt, [registry, manager] {
                                                    auto r = registry.lock();
                                                    auto m = manager.lock();
                                                    if (!r || !m) return ui_core::AnyView();
                                                    return ui_core::AnyView(MCPSettingsView(std::move(r), std::move(m)));
                                                  });
    settings->registerEntries({entry});
  }

  std::weak_ptr<MCPConnectionManager> weak = manager_;
  // The pointer is a parameter because a capture would be gone once the temporary lambda is
  // destroyed, while the coroutine still runs. It is weak so that a shutdown before the task's
  // first step leaves nothing to start.
  async::spawn([](std::weak_ptr<MCPConnectionManager> held) -> async::Task<void> {
    auto manager = held.lock();
    if (!manager) co_return;
    co_await manager->startAutoStartServers();
  }(weak));
}

void MCPPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  // Done synchronously and first, so that no MCP tool is on offer while the sessions are still
  // closing in the task below.
  if (manager_) manager_->unregisterAllTools();
  if (auto toolManager = kernel.hasProvider<provider_tool_manager::ToolManagerProviding>()
                             ? kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()
                             : nullptr) {
    toolManager->setArrivingTools(pluginID, nullptr);
  }
  // Here the pointer is strong: the members are reset before the task need have finished, and the
  // manager in turn holds the registry its coroutines read.
  async::spawn([](std::shared_ptr<MCPConnectionManager> manager) -> async::Task<void> {
    if (manager) co_await manager->disconnectAll();
  }(manager_));
  if (auto settings = kernel.hasProvider<provider_setting_view::SettingViewProviding>()
                          ? kernel.resolveProvider<provider_setting_view::SettingViewProviding>()
                          : nullptr) {
    settings->unregisterEntries({settingsEntryID});
  }
  // After this the weak pointers in the settings page and the tool wait expire as soon as the
  // disconnecting task has let go of the manager.
  manager_.reset();
  registry_.reset();
  contributor_.reset();
}

}  // namespace kivo::plugin_mcp
