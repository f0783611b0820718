// The layout presets and the root view plugin, which holds the root view service while booted.
#include <gtest/gtest.h>

#include <memory>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "WorkbenchRootView/ConfigurableRootViewProviding.hpp"
#include "WorkbenchRootView/RootViewPlugin.hpp"
#include "WorkbenchRootView/WorkbenchLayoutConfiguration.hpp"

using namespace kivo::workbench_root_view;
using kivo::provider_root_view::RootViewProviding;

TEST(LayoutConfigurationTest, PresetsAndTheirUntranslatedTexts) {
  const auto& workbench = WorkbenchLayoutConfiguration::defaultConfiguration();
  EXPECT_TRUE(workbench.showsToolbar && workbench.showsWelcomePlaceholder && workbench.usesThemeBackground);
  EXPECT_FALSE(workbench.usesMystiqueBackground);
  EXPECT_EQ(workbench.welcomeTitle, "Welcome");
  EXPECT_EQ(workbench.welcomeMessage, "Select an item from the ActivityBar to get started");
  EXPECT_FALSE(WorkbenchLayoutConfiguration::withoutToolbar().showsToolbar);
  // Compares addresses, not values: each call must return a reference to the same object, which is
  // what lets callers hold on to it.
  EXPECT_EQ(&WorkbenchLayoutConfiguration::defaultConfiguration(), &workbench) << "made once";

  const auto& root = RootViewLayoutConfiguration::defaultConfiguration();
  EXPECT_FALSE(root.showsToolbar || root.usesMystiqueBackground);
  EXPECT_EQ(root.emptyStateTitle, "当前没有可显示的内容");
  EXPECT_TRUE(RootViewLayoutConfiguration::fullChrome().showsToolbar);
  // The two layouts differ in their title alone, so this fails if the comparison covers the flags
  // and leaves out the text.
  EXPECT_NE((RootViewLayoutConfiguration{false, false, "a"}), (RootViewLayoutConfiguration{false, false, "b"}));
}

TEST(RootViewPluginTest, TheConfigurationAndMetadata) {
  // No logger subsystem is given here, and the configuration then takes the plugin ID, "x.plugin",
  // in its place.
  RootViewPluginConfiguration custom("x.plugin", "X", "d", 3, std::nullopt, RootViewLayoutConfiguration::fullChrome());
  EXPECT_EQ(custom.loggerSubsystem, "x.plugin");
  const auto& preset = RootViewPluginConfiguration::defaultConfiguration();
  EXPECT_EQ(preset.pluginID, "com.vorlane.kivo.plugin.root-view");
  EXPECT_EQ(preset.loggerSubsystem, "com.vorlane.kivo.plugin.root-view");

  // A null provider is enough here, since the test reads metadata, order and logger and never
  // boots the plugin.
  RootViewPlugin plugin(preset, nullptr);
  const auto metadata = plugin.metadata();
  EXPECT_EQ(metadata.name, "Root View");
  EXPECT_EQ(metadata.description, "Provides the application's root layout");
  EXPECT_EQ(metadata.version, "1.0.0");
  EXPECT_EQ(metadata.category, kivo::kernel_core::PluginCategory::general);
  EXPECT_EQ(metadata.policy, kivo::kernel_core::PluginEnablePolicy::alwaysOn);
  EXPECT_EQ(plugin.order(), 0);
  EXPECT_EQ(plugin.logger().category(), "RootView");
  EXPECT_EQ(RootViewPlugin::emoji(), "🏠");
}

// Follows the service slot in the kernel through boot and shutdown. The slot is keyed by the
// contract type, so the plugin takes it over from an earlier holder, and shutdown clears it
// without comparing the instance with its own.
TEST(RootViewPluginTest, BootReplacesTheServiceAndShutdownRemovesWhateverIsThere) {
  kivo::platform::async::ScopedMainActor main;
  kivo::kernel_core::KernelCoreContainer kernel;
  auto fallback = std::make_shared<ConfigurableRootViewProviding>(RootViewLayoutConfiguration::defaultConfiguration());
  // Fills the slot before boot, so that boot has to replace a provider and not merely add one.
  kernel.registerProvider<RootViewProviding>(fallback);

  auto mine = std::make_shared<ConfigurableRootViewProviding>(RootViewLayoutConfiguration::fullChrome());
  RootViewPlugin plugin(RootViewPluginConfiguration::defaultConfiguration(), mine);
  plugin.onBoot(kernel);
  // A repeated boot must leave the plugin's own provider in place, even though the slot is already
  // taken by it.
  plugin.onBoot(kernel);
  EXPECT_EQ(kernel.resolveProvider<RootViewProviding>(), mine);

  // Puts the fallback back behind the plugin's back. The shutdown below then meets a provider the
  // plugin did not register, and still empties the slot.
  kernel.unregisterProvider<RootViewProviding>();
  kernel.registerProvider<RootViewProviding>(fallback);
  plugin.onShutdown(kernel);
  EXPECT_FALSE(kernel.hasProvider<RootViewProviding>());
  // With the slot already empty, a second shutdown has to pass without failing.
  plugin.onShutdown(kernel);

  // The provider can compose its view after it has left the kernel; the host view refers to the
  // provider that made it, not to whatever the kernel resolves.
  const auto made = mine->makeComposedContentView();
  auto host = made.as<ConfigurableRootHostView>();
  EXPECT_EQ(host->provider, mine);
}
