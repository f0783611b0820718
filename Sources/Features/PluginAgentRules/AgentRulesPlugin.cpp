/*
 * Wires the rules feature into the host and takes it out again. onBoot looks up each service the
 * host offers, fills the static AgentRulesRuntime that the tools read, and registers the prompt
 * hook, the tools, the settings page and the toolbar item; a missing service just skips its part.
 * onShutdown withdraws the registrations, then stops the observers and resets the runtime.
 * migrateData copies the settings file from its legacy place into the plugin's own directory.
 */
#include "PluginAgentRules/AgentRulesPlugin.hpp"

#include <system_error>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginAgentRules/AgentRuleInjection.hpp"
#include "PluginAgentRules/AgentRuleTools.hpp"
#include "PluginAgentRules/AgentRulesObservers.hpp"
#include "PluginAgentRules/AgentRulesPluginLocalStore.hpp"
#include "PluginAgentRules/AgentRulesRuntime.hpp"
#include "PluginAgentRules/AgentRulesViews.hpp"
#include "ProviderAgentRules/AgentRuleProviding.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderProject/ProjectProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_agent_rules {

namespace fs = std::filesystem;
using platform::log::pub;
using provider_chat_section::ChatSectionBarItem;
using provider_chat_section::ChatSectionProviding;
using provider_setting_view::SettingViewProviding;
using provider_tool_manager::ToolManagerProviding;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance(AgentRulesPlugin::pluginID, "AgentRules");
  return instance;
}

// Asked first, so that a service the host does not offer is not reported as a failed lookup.
template <class P>
std::shared_ptr<P> optionalProvider(kernel_core::KernelCoreContainer& kernel) {
  // A null result means the host lacks the service, so callers test it before use.
  return kernel.hasProvider<P>() ? kernel.resolveProvider<P>() : nullptr;
}

// The tool values, made once per process.
const std::vector<kit_agent_tool::SuperAgentToolPtr>& ruleTools() {
  // Boot and shutdown go through this same list, so the names unregistered are those of the tools
  // registered.
  static const std::vector<kit_agent_tool::SuperAgentToolPtr> tools = {std::make_shared<const ListAgentRulesTool>(),
                                                                       std::make_shared<const CreateAgentRuleTool>()};
  return tools;
}

}  // namespace

// The settings model is made here and not in onBoot, so it is kept across a repeated boot, whereas
// the toolbar model is made anew each time.
AgentRulesPlugin::AgentRulesPlugin() : settingsViewModel_(std::make_shared<AgentRulesViewModel>()) {}

kernel_core::PluginMetadata AgentRulesPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Agent Rules", "", "1.0.0", kernel_core::PluginCategory::general,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void AgentRulesPlugin::migrateData(const kernel_core::PluginDataMigrationContext& context) {
  migrateSettings(context, platform::paths::applicationSupportDirectory());
}

// Takes the support directory as a parameter, so the copying doesn't depend on the platform lookup
// in migrateData. Nothing happens when there is no such directory or no legacy file.
void AgentRulesPlugin::migrateSettings(const kernel_core::PluginDataMigrationContext& context,
                                       const std::optional<fs::path>& applicationSupport) {
  if (!applicationSupport) return;
  const auto legacy = *applicationSupport / "Kivo" / "PluginSettings" / "AgentRules.plist";
  std::error_code error;
  if (!fs::exists(legacy, error)) return;
  const auto target = context.currentDataRootDirectory() / context.pluginID() / "settings";
  platform::paths::createDirectories(target);
  const auto file = target / AgentRulesPluginLocalStore::fileName;
  // An existing file is never overwritten, so running the migration again changes nothing and
  // newer settings survive. Asking for the link's own status makes a dangling symbolic link count
  // as present too.
  if (fs::exists(fs::symlink_status(file, error))) return;
  // Copies rather than moves, so the legacy file stays where it is.
  fs::copy_file(legacy, file, error);
  if (error) {
    logger().error(pub(t()), "Migrate Agent Rules settings failed: ", pub(error.message()));
    // Logged and then thrown, so the caller learns that the migration failed instead of going on
    // as if the settings had been carried over.
    throw fs::filesystem_error("Migrate Agent Rules settings failed", legacy, file, error);
  }
  logger().info(pub(t()), "Migrated Agent Rules settings from legacy shared directory");
}

// Cancels the observers before stopping the toolbar model, so that project events no longer feed a
// stopped model. Each member is emptied as it is handled, which makes repeated calls harmless;
// both onBoot and onShutdown rely on this.
void AgentRulesPlugin::endDesktopObservation() {
  if (auto observer = std::exchange(projectObserver_, nullptr)) observer->cancel();
  if (auto observer = std::exchange(toolbarProjectObserver_, nullptr)) observer->cancel();
  if (auto model = std::exchange(toolbarViewModel_, nullptr)) model->stop();
}

void AgentRulesPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  // A boot may follow another one without a shutdown between them. Clearing the previous
  // observers, handles and hook first keeps a second boot from injecting the rules twice.
  endDesktopObservation();
  for (const auto& handle : std::exchange(lifecycleHandles_, {})) handle->cancel();
  ruleInjectionHook_.reset();

  if (const auto storage = optionalProvider<provider_storage::StorageProviding>(kernel)) {
    AgentRulesRuntime::settingsDirectoryOverride = storage->directory(pluginID) / "settings";
  }
  const auto projects = optionalProvider<provider_project::ProjectProviding>(kernel);
  // Assigned even when null, so a boot without this service replaces the provider of an earlier
  // boot. The same goes for the conversations below.
  AgentRulesRuntime::projectProvider = projects;
  const auto conversations = optionalProvider<provider_conversation::ConversationManaging>(kernel);
  AgentRulesRuntime::conversations = conversations;

  projectObserver_ = AgentRulesProjectObserver::make(projects, settingsViewModel_);

  if (const auto hooks = optionalProvider<provider_lifecycle_hooks::LifecycleHooksProviding>(kernel)) {
    const auto rules = optionalProvider<provider_agent_rules::AgentRuleProviding>(kernel);
    // The registration holds the hook only weakly, so this member is what keeps it alive. Without
    // it the hook would be gone at once and every request would pass through without rules.
    ruleInjectionHook_ = std::make_shared<AgentRuleInjectionHook>(conversations, rules);
    lifecycleHandles_.push_back(hooks->addWillSendToLLMHook(AgentRuleInjectionHook::registration(ruleInjectionHook_)));
  }

  if (const auto tools = optionalProvider<ToolManagerProviding>(kernel)) {
    for (const auto& tool : ruleTools()) tools->registerTool(tool, pluginID);
  }

  if (const auto settings = optionalProvider<SettingViewProviding>(kernel)) {
    // The view closure captures the shared model and not the plugin, so the page can be built at a
    // later time and shows the same model the project observer feeds.
    provider_setting_view::SettingEntryItem entry(
        settingsEntryID(), localization_kit::KivoLocalization::moduleString("Agent Rules", resourceBundleName),
        "doc.text", 50, std::nullopt, [model = settingsViewModel_]() -> ui_core::AnyView {
          return ui_core::AnyView(AgentRulesSettingsView{model});
        });
    settings->registerEntries({entry});
  }

  if (const auto chatSection = optionalProvider<ChatSectionProviding>(kernel)) {
    // Model and observer exist only when there is a chat section to show them. The observer is
    // made before the item is registered, so the model already has the current project when the
    // first view is built.
    toolbarViewModel_ = AgentRulesToolbarViewModel::make();
    toolbarProjectObserver_ = AgentRulesToolbarProjectObserver::make(projects, toolbarViewModel_);
    ChatSectionBarItem item;
    item.id = toolbarItemID();
    item.order = 50;
    item.scope = provider_chat_section::ChatSectionScope::global();
    item.placement = provider_chat_section::ChatSectionBarPlacement::toolbarTrailing;
    item.makeView = [model = toolbarViewModel_]() -> ui_core::AnyView {
      return ui_core::AnyView(AgentRulesChatToolbarView{model});
    };
    std::vector<ChatSectionBarItem> items;
    items.push_back(std::move(item));
    chatSection->registerBarItems(std::move(items));
  }
}

// Undoes onBoot. The tools and views are withdrawn first, while the runtime they draw on is still
// filled, and the runtime is reset after that. Services are looked up again because onBoot keeps
// no pointers to them.
void AgentRulesPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  if (const auto tools = optionalProvider<ToolManagerProviding>(kernel)) {
    for (const auto& tool : ruleTools()) tools->unregisterTool(tool->name());
  }
  if (const auto settings = optionalProvider<SettingViewProviding>(kernel))
    settings->unregisterEntries({settingsEntryID()});
  if (const auto chatSection = optionalProvider<ChatSectionProviding>(kernel))
    chatSection->unregisterBarItem(toolbarItemID());
  endDesktopObservation();
  AgentRulesRuntime::reset();
  // Cancelling ends the host's registrations; dropping the hook then turns any closure still held
  // elsewhere into a plain pass-through.
  for (const auto& handle : std::exchange(lifecycleHandles_, {})) handle->cancel();
  ruleInjectionHook_.reset();
}

}  // namespace kivo::plugin_agent_rules
