// The plugin manager plugin in a kernel with the real default registries: what becomes ready
// registers (settings entry, suggestion, manual and default about pages), when the entry stays away,
// a switch from the page reaching the kernel, and what shutdown and unregistering remove.

#include <gtest/gtest.h>

#include <algorithm>

#include "FakePluginKernel.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginPluginManager/PluginManagerPlugin.hpp"
#include "ProviderDocsView/DefaultDocsViewProviding.hpp"
#include "ProviderPluginControl/DefaultPluginControlling.hpp"
#include "ProviderPluginManaging/DefaultPluginManager.hpp"
#include "ProviderPromptSuggestion/DefaultPromptSuggestionProvider.hpp"
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"

namespace kivo::plugin_plugin_manager {
namespace {

using kernel_core::KernelCoreContainer;
using kernel_core::PluginEnablePolicy;
using Visibility = PluginManagerPlugin::EntryVisibility;

// A plugin with an about page of its own, registered before the manager becomes ready.
class DocumentedPlugin final : public kernel_core::SuperPlugin {
 public:
  // The same id is used for the plugin, its metadata and its about entry. That match is how the
  // manager can tell that this plugin already has a page.
  std::string id() const override { return "documented"; }
  kernel_core::PluginMetadata metadata() const override {
    return {"documented", std::string("Documented"), "", "1", PluginCategory::feature, kernel_core::PluginStage::stable,
            PluginEnablePolicy::enabledByDefault, {}};
  }
  // Uses the docs provider without a null check, so the provider has to be in the kernel before
  // start, as Host arranges.
  void onRegister(KernelCoreContainer& kernel) override {
    kernel.resolveProvider<provider_docs_view::DocsViewProviding>()->registerAboutEntry(
        {"documented", "Documented", [] { return ui_core::Text("own about"); }});
  }
};

// A started kernel with the manager and the plugins a test passes in. The providers are also kept
// by their concrete types, so a test can read what was registered with them.
struct Host {
  platform::async::ScopedMainActor main;
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<provider_setting_view::DefaultSettingViewProviding> settings =
      std::make_shared<provider_setting_view::DefaultSettingViewProviding>();
  std::shared_ptr<provider_docs_view::DefaultDocsViewProviding> docs = std::make_shared<provider_docs_view::DefaultDocsViewProviding>();
  std::shared_ptr<provider_prompt_suggestion::DefaultPromptSuggestionProvider> suggestions =
      std::make_shared<provider_prompt_suggestion::DefaultPromptSuggestionProvider>();
  std::shared_ptr<PluginManagerPlugin> manager;

  // The order matters: all providers are registered before start, because plugins resolve them
  // while they are being started.
  Host(Visibility visibility, KernelCoreContainer::PluginList others) {
    kernel->registerProvider<provider_setting_view::SettingViewProviding>(settings);
    kernel->registerProvider<provider_docs_view::DocsViewProviding>(docs);
    kernel->registerProvider<provider_prompt_suggestion::PromptSuggestionProviding>(suggestions);
    kernel->registerProvider<provider_plugin_managing::PluginManaging>(std::make_shared<provider_plugin_managing::DefaultPluginManager>(
        kernel, std::make_shared<provider_plugin_control::DefaultPluginControlling>(kernel)));
    // The manager gets the required policy, so it does not count as switchable itself and never
    // appears in its own list in these tests.
    manager = std::make_shared<PluginManagerPlugin>(PluginManagerPlugin::defaultPluginID, visibility, PluginEnablePolicy::required);
    // The manager goes in front of the others. It can still find DocumentedPlugin's page, because
    // that page is added in onRegister and looked for once the manager becomes ready.
    others.insert(others.begin(), manager);
    kernel->start(std::move(others));
    // Runs whatever the start left queued, so tests begin with a settled kernel.
    main.runUntilIdle();
  }
  // Returns a count rather than a yes or no, so that a double registration shows up as 2.
  std::size_t entries(const std::string& id) const {
    const auto all = settings->entries();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& entry) { return entry.id == id; }));
  }
  // Looks the suggestion up by the manager's own id for it. Null means it is not registered.
  const provider_prompt_suggestion::PromptSuggestion* suggestion() const {
    for (const auto& s : suggestions->suggestions())
      if (s.id == manager->browseSuggestionID()) return &s;
    return nullptr;
  }
  std::vector<std::string> aboutIDs() const {
    std::vector<std::string> ids;
    for (const auto& entry : docs->aboutEntries()) ids.push_back(entry.id);
    return ids;
  }
};

TEST(PluginManagerPlugin, WhenReadyRegistersTheEntryTheSuggestionAndAnAboutPageForEveryPluginWithoutOne) {
  // The three plugins differ on purpose: one switchable with its own page, one switchable without
  // a page, and one that cannot be switched.
  Host host(Visibility::onlyWhenConfigurablePluginsExist,
            {std::make_shared<DocumentedPlugin>(), testing::plugin("switchable", PluginEnablePolicy::disabledByDefault),
             testing::plugin("fixed", PluginEnablePolicy::alwaysOn)});
  const auto metadata = host.manager->metadata();
  EXPECT_EQ(host.manager->order(), 90);
  EXPECT_EQ(metadata.version, "1.0.0");
  EXPECT_EQ(metadata.category, PluginCategory::system);
  EXPECT_EQ(metadata.policy, PluginEnablePolicy::required);
  EXPECT_EQ(metadata.name, "Plugin Manager") << "the key shows without the resource folder";

  EXPECT_EQ(host.entries("plugin-manager"), 1u);
  const auto* browse = host.suggestion();
  ASSERT_TRUE(browse);
  EXPECT_EQ(browse->id, "com.vorlane.kivo.plugin.plugin-manager.browse");
  EXPECT_EQ(browse->prompt, "Browse Plugins");
  EXPECT_EQ(browse->order, 90000);
  EXPECT_EQ(browse->pluginID, metadata.id);
  EXPECT_FALSE(browse->requiresEnable);
  // Both the action and its kind are checked first, because the next line dereferences the result.
  ASSERT_TRUE(browse->action && browse->action->as<provider_prompt_suggestion::PromptSuggestionAction::OpenSettingsTab>());
  // The suggestion must name the same entry id that was counted in the settings above, or it would
  // lead nowhere.
  EXPECT_EQ(browse->action->as<provider_prompt_suggestion::PromptSuggestionAction::OpenSettingsTab>()->entryID, "plugin-manager");

  ASSERT_EQ(host.docs->manualEntries().size(), 1u);
  EXPECT_EQ(host.docs->manualEntries()[0].id, metadata.id);
  auto about = host.aboutIDs();
  // Sorted because this check is about which pages exist, not about the order they were added in.
  std::sort(about.begin(), about.end());
  // Four pages: the manager's, the plugin's own, and one each for "fixed" and "switchable". Being
  // unswitchable does not exclude a plugin from getting a page.
  EXPECT_EQ(about, (std::vector<std::string>{"com.vorlane.kivo.plugin.plugin-manager", "documented", "fixed", "switchable"}));
  const auto& generated = host.manager->generatedAboutPluginIDs();
  // The manager keeps track of the pages it made itself. "documented" must not be among them, so
  // that its own page is not taken for a default one.
  EXPECT_EQ(std::count(generated.begin(), generated.end(), "documented"), 0);
  const auto& docsCapability = host.manager->viewModel()->docsCapability();
  EXPECT_FALSE(docsCapability->isDefaultAboutProvider("documented"));
  EXPECT_TRUE(docsCapability->isDefaultAboutProvider("switchable"));

  // The page lists the two switchable plugins; a second ready registers nothing twice.
  ASSERT_EQ(host.manager->viewModel()->plugins().size(), 2u);
  // Calls the ready step again by hand. The entry count stays at 1 and the pages at 4.
  host.manager->onReady(*host.kernel);
  EXPECT_EQ(host.entries("plugin-manager"), 1u);
  EXPECT_EQ(host.docs->aboutEntries().size(), 4u);
}

TEST(PluginManagerPlugin, TheEntryStaysAwayWithoutSwitchablePluginsUnlessAlwaysShown) {
  for (const auto visibility : {Visibility::onlyWhenConfigurablePluginsExist, Visibility::always}) {
    // Neither "fixed" nor the required manager can be switched, so there is nothing to configure.
    // The entry and the suggestion then depend on the visibility alone, and they appear or stay
    // away together.
    Host host(visibility, {testing::plugin("fixed", PluginEnablePolicy::alwaysOn)});
    const bool shown = visibility == Visibility::always;
    EXPECT_EQ(host.entries("plugin-manager"), shown ? 1u : 0u);
    EXPECT_EQ(host.suggestion() != nullptr, shown);
  }
}

TEST(PluginManagerPlugin, ASwitchOnThePageReachesTheKernelAndTheListFollows) {
  Host host(Visibility::onlyWhenConfigurablePluginsExist, {testing::plugin("switchable", PluginEnablePolicy::enabledByDefault)});
  const auto model = host.manager->viewModel();
  // The real kernel has applied the enabledByDefault policy during start, so there is something to
  // switch off.
  ASSERT_TRUE(host.kernel->isPluginEnabled("switchable"));
  model->setEnabled(false, "switchable");
  // Drains several times, as finished work may queue more. No time is advanced, so the switch has
  // to complete without a timer.
  for (int i = 0; i < 5; ++i) host.main.runUntilIdle();
  EXPECT_FALSE(host.kernel->isPluginEnabled("switchable"));
  ASSERT_EQ(model->plugins().size(), 1u);
  // The test never calls refresh: the model has to update its list by itself after the switch.
  EXPECT_FALSE(model->plugins()[0].isEnabled);
  EXPECT_FALSE(model->errorMessage());
}

TEST(PluginManagerPlugin, ShutdownEmptiesTheDocsAndTheEntryWhileTheSuggestionWaitsForUnregistering) {
  Host host(Visibility::always, {testing::plugin("switchable", PluginEnablePolicy::disabledByDefault)});
  // Calls the shutdown step directly, so its effect can be seen apart from that of onUnregister.
  host.manager->onShutdown(*host.kernel);
  EXPECT_EQ(host.entries("plugin-manager"), 0u);
  EXPECT_TRUE(host.docs->aboutEntries().empty());
  EXPECT_TRUE(host.docs->manualEntries().empty());
  // The model is released at shutdown, so code that runs later must expect null from viewModel().
  EXPECT_FALSE(host.manager->viewModel());
  EXPECT_TRUE(host.manager->generatedAboutPluginIDs().empty());
  // The suggestion outlives the shutdown; onUnregister is the step that takes it away. Moving its
  // removal into either step changes what this test sees.
  EXPECT_TRUE(host.suggestion());
  host.manager->onUnregister(*host.kernel);
  EXPECT_FALSE(host.suggestion());
}

}  // namespace
}  // namespace kivo::plugin_plugin_manager
