#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"

namespace kivo::plugin_agent_rules {

class AgentRuleInjectionHook;
class AgentRulesProjectObserver;
class AgentRulesToolbarProjectObserver;
class AgentRulesToolbarViewModel;
class AgentRulesViewModel;

// Puts the agent rules together at boot: the runtime's settings directory and project service,
// the rules section of every model request, the two rule tools, the settings page and the chat
// toolbar control. Boots before the skills (order 50), so the skills message ends up in front of
// the rules message. Every service is optional; shutdown takes it all out again, and a second boot
// first ends what the first one started. Before the kernel starts it copies the settings file
// from the old shared location once.
class AgentRulesPlugin final : public kernel_core::SuperPlugin,
                               public kernel_core::PluginDataMigrating,
                               public logging_kit::SuperLog<AgentRulesPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.agent-rules";
  // The folder of the module's string table beside the executable.
  static constexpr const char* resourceBundleName = "KivoChat_PluginAgentRules.bundle";
  static std::string settingsEntryID() { return std::string(pluginID) + ".settings"; }
  static std::string toolbarItemID() { return std::string(pluginID) + ".toolbar"; }

  AgentRulesPlugin();

  std::string id() const override { return pluginID; }
  int order() const override { return 50; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  // <first Application Support directory>/Kivo/PluginSettings/AgentRules.plist copied into
  // <data root>/<plugin id>/settings unless a file is there already. Throws when the directory
  // cannot be made or the copy fails.
  void migrateData(const kernel_core::PluginDataMigrationContext& context) override;
  static void migrateSettings(const kernel_core::PluginDataMigrationContext& context,
                              const std::optional<std::filesystem::path>& applicationSupport);

  const std::shared_ptr<AgentRuleInjectionHook>& ruleInjectionHook() const noexcept { return ruleInjectionHook_; }
  const std::shared_ptr<AgentRulesViewModel>& settingsViewModel() const noexcept { return settingsViewModel_; }
  const std::shared_ptr<AgentRulesToolbarViewModel>& toolbarViewModel() const noexcept { return toolbarViewModel_; }
  std::size_t lifecycleHandleCount() const noexcept { return lifecycleHandles_.size(); }

 private:
  void endDesktopObservation();

  std::shared_ptr<AgentRulesProjectObserver> projectObserver_;
  std::shared_ptr<AgentRulesViewModel> settingsViewModel_;
  std::shared_ptr<AgentRulesToolbarProjectObserver> toolbarProjectObserver_;
  std::shared_ptr<AgentRulesToolbarViewModel> toolbarViewModel_;
  std::shared_ptr<AgentRuleInjectionHook> ruleInjectionHook_;
  std::vector<std::shared_ptr<provider_lifecycle_hooks::LifecycleHookHandle>> lifecycleHandles_;
};

}  // namespace kivo::plugin_agent_rules
