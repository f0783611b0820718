#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/SuperPlugin.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"

namespace kivo::plugin_skill {

class SkillChatToolbarObserver;
class SkillChatToolbarViewModel;
class SkillInjectionHook;
class SkillSettingsObserver;
class SkillSettingsViewModel;

// Puts the skills together at boot: the built-in skills as a contributor of the skill registry,
// the skills section of every model request, the five skill tools, the settings page and the chat
// toolbar control. A missing service only leaves out what needs it (the project and skill services
// with an error line); shutdown takes it all out again, and a second boot starts from a clean state.
class SkillPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<SkillPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.skill";
  static constexpr const char* builtinContributorID = "com.vorlane.kivo.plugin.skill.builtin";
  static std::string settingsEntryID() { return std::string(pluginID) + ".settings"; }
  static std::string toolbarItemID() { return std::string(pluginID) + ".toolbar"; }

  SkillPlugin();

  std::string id() const override { return pluginID; }
  int order() const override { return 51; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<SkillInjectionHook>& skillInjectionHook() const noexcept { return skillInjectionHook_; }
  const std::vector<kit_agent_tool::SuperAgentToolPtr>& registeredTools() const noexcept { return registeredTools_; }
  const std::shared_ptr<SkillChatToolbarViewModel>& toolbarViewModel() const noexcept { return toolbarViewModel_; }
  const std::shared_ptr<SkillSettingsViewModel>& settingsViewModel() const noexcept { return settingsViewModel_; }

 private:
  void endDesktopObservation();

  std::shared_ptr<SkillInjectionHook> skillInjectionHook_;
  std::vector<kit_agent_tool::SuperAgentToolPtr> registeredTools_;
  std::shared_ptr<SkillChatToolbarViewModel> toolbarViewModel_;
  std::shared_ptr<SkillChatToolbarObserver> toolbarObserver_;
  std::shared_ptr<SkillSettingsViewModel> settingsViewModel_;
  std::shared_ptr<SkillSettingsObserver> settingsObserver_;
  std::vector<std::shared_ptr<provider_lifecycle_hooks::LifecycleHookHandle>> lifecycleHandles_;
};

}  // namespace kivo::plugin_skill
