/*
 * Registers the parts of the skill feature with the host's providers and takes them out again.
 * onBoot() first drops what an earlier boot left in the plugin, then looks the providers up one by
 * one and builds on those it finds. The settings model, the injection hook and the toolbar model
 * share one skill service. onShutdown() looks the providers up afresh and unregisters by id or
 * name, while SkillRuntime's static fields are filled at boot and cleared at shutdown.
 */
#include "PluginSkill/SkillPlugin.hpp"

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginSkill/SkillChatToolbar.hpp"
#include "PluginSkill/SkillInjection.hpp"
#include "PluginSkill/SkillLocalization.hpp"
#include "PluginSkill/SkillObservers.hpp"
#include "PluginSkill/SkillRuntime.hpp"
#include "PluginSkill/SkillService.hpp"
#include "PluginSkill/SkillSettings.hpp"
#include "PluginSkill/SkillTools.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderProject/ProjectProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_skill {

using platform::log::pub;
using provider_chat_section::ChatSectionBarItem;
using provider_chat_section::ChatSectionProviding;
using provider_setting_view::SettingViewProviding;
using provider_skill::SkillProviding;
using provider_tool_manager::ToolManagerProviding;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.skill", "Skill");
  return instance;
}

// Asked first, so that a service the host does not offer is not reported as a failed lookup.
template <class P>
std::shared_ptr<P> optionalProvider(kernel_core::KernelCoreContainer& kernel) {
  return kernel.hasProvider<P>() ? kernel.resolveProvider<P>() : nullptr;
}

}  // namespace

// The settings model is made once and lives as long as the plugin, whereas the toolbar model is
// made anew at boot.
SkillPlugin::SkillPlugin() : settingsViewModel_(std::make_shared<SkillSettingsViewModel>(SkillService::shared())) {}

kernel_core::PluginMetadata SkillPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Skill", "", "1.0.0", kernel_core::PluginCategory::core,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

// Cancels the observers before the toolbar model is reset, so that no later event fills it again.
// Each field is emptied by the exchange, so a second call does nothing.
void SkillPlugin::endDesktopObservation() {
  if (auto observer = std::exchange(settingsObserver_, nullptr)) observer->cancel();
  if (auto observer = std::exchange(toolbarObserver_, nullptr)) observer->cancel();
  if (auto model = std::exchange(toolbarViewModel_, nullptr)) model->reset();
}

void SkillPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  endDesktopObservation();
  // The handles of an earlier boot go before new ones are added; otherwise a second boot without a
  // shutdown would leave two hooks registered.
  for (const auto& handle : std::exchange(lifecycleHandles_, {})) handle->cancel();
  skillInjectionHook_.reset();

  const auto projects = optionalProvider<provider_project::ProjectProviding>(kernel);
  // The static field holds the project provider strongly until shutdown; the one for conversations
  // below is weak.
  SkillRuntime::projectProvider = projects;
  const auto skills = optionalProvider<SkillProviding>(kernel);
  const auto conversations = optionalProvider<provider_conversation::ConversationManaging>(kernel);
  SkillRuntime::conversations = conversations;

  if (const auto settings = optionalProvider<SettingViewProviding>(kernel)) {
    provider_setting_view::SettingEntryItem entry(
        settingsEntryID(), localizedSkillString("Skills"), "sparkles", 51, std::nullopt,
        [model = settingsViewModel_]() -> ui_core::AnyView {
          return ui_core::AnyView(SkillSettingsView{model});
        });
    settings->registerEntries({entry});
  }

  if (projects) {
    settingsObserver_ = SkillSettingsObserver::make(projects, skills, settingsViewModel_);
  } else {
    logger().error(pub(t()), "ProjectProviding not registered; skill settings shows no projects");
  }

  if (skills) {
    // On a second boot without a shutdown the contributor is still there, so the catalog is
    // neither loaded nor registered again.
    if (!skills->hasContributor(builtinContributorID)) {
      skills->registerContributor(
          std::make_shared<StaticSkillContributor>(builtinContributorID, BuiltinSkillCatalog::shared().loadSkills()));
    }
  } else {
    logger().error(pub(t()), "SkillProviding not registered; degraded to project-level skills only");
  }

  if (const auto hooks = optionalProvider<provider_lifecycle_hooks::LifecycleHooksProviding>(kernel)) {
    // The field is what keeps the hook alive, because the registration holds it weakly; once it is
    // reset, the registered closure only passes the context through.
    skillInjectionHook_ = std::make_shared<SkillInjectionHook>(conversations, skills, SkillService::shared());
    lifecycleHandles_.push_back(hooks->addWillSendToLLMHook(SkillInjectionHook::registration(skillInjectionHook_)));
  }

  if (const auto tools = optionalProvider<ToolManagerProviding>(kernel)) {
    // The list is kept because shutdown unregisters the tools by their names. Only the list and
    // read tools are given the registry.
    registeredTools_ = {std::make_shared<const ListSkillsTool>(skills), std::make_shared<const ReadSkillTool>(skills),
                        std::make_shared<const CreateSkillTool>(), std::make_shared<const UpdateSkillTool>(),
                        std::make_shared<const DeleteSkillTool>()};
    for (const auto& tool : registeredTools_) tools->registerTool(tool, pluginID);
  }

  if (const auto chatSection = optionalProvider<ChatSectionProviding>(kernel)) {
    toolbarViewModel_ = std::make_shared<SkillChatToolbarViewModel>(SkillService::shared());
    // The model has to exist first, since make() pushes the current project and base skills into
    // it before it returns.
    toolbarObserver_ = SkillChatToolbarObserver::make(projects, skills, toolbarViewModel_);
    ChatSectionBarItem item;
    item.id = toolbarItemID();
    item.order = 51;
    item.scope = provider_chat_section::ChatSectionScope::global();
    item.placement = provider_chat_section::ChatSectionBarPlacement::toolbarTrailing;
    item.makeView = [model = toolbarViewModel_]() -> ui_core::AnyView {
      return ui_core::AnyView(SkillChatToolbarView{model});
    };
    // Built with push_back because a braced list would copy the item instead of moving it.
    std::vector<ChatSectionBarItem> items;
    items.push_back(std::move(item));
    chatSection->registerBarItems(std::move(items));
  }
}

void SkillPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  // Comes first, so that a registry event raised by removing the contributor below no longer
  // reaches the view models.
  endDesktopObservation();
  if (const auto skills = optionalProvider<SkillProviding>(kernel)) skills->unregisterContributor(builtinContributorID);
  if (const auto tools = optionalProvider<ToolManagerProviding>(kernel)) {
    for (const auto& tool : registeredTools_) tools->unregisterTool(tool->name());
  }
  // Cleared only after the loop above has read the names, and also when there is no tool manager.
  registeredTools_.clear();
  for (const auto& handle : std::exchange(lifecycleHandles_, {})) handle->cancel();
  skillInjectionHook_.reset();
  // Static fields outlive the plugin object, so without this the project provider would be kept
  // alive after shutdown.
  SkillRuntime::projectProvider.reset();
  SkillRuntime::conversations.reset();
  // The ids come from the same static functions as at boot, so they match what was registered.
  if (const auto settings = optionalProvider<SettingViewProviding>(kernel))
    settings->unregisterEntries({settingsEntryID()});
  if (const auto chatSection = optionalProvider<ChatSectionProviding>(kernel))
    chatSection->unregisterBarItem(toolbarItemID());
}

}  // namespace kivo::plugin_skill
