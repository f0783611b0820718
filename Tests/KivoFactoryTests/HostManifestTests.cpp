#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoFactory/HostManifest.hpp"
#include "NamedPlugin.hpp"

namespace kivo::kivo_factory {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::NamedPlugin;

std::vector<std::string> ids(const HostManifest::PluginList& plugins) {
  std::vector<std::string> result;
  for (const auto& plugin : plugins) result.push_back(plugin->id());
  return result;
}

HostIdentity identity() {
  return HostIdentity{.appName = "Kivo",
                      .loggerSubsystem = "com.vorlane.kivo.acp",
                      .mainWindowID = "main",
                      .settingsWindowID = "settings",
                      .accessibilityPrefix = "kivo"};
}

TEST(HostStatusBarConfigurationTest, AbsentItemsMeanTheThreeDefaultsAndAnEmptyListMeansNone) {
  const HostStatusBarConfiguration defaults{};
  const auto items = defaults.resolvedMenuItems(identity());

  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "Kivo");
  EXPECT_EQ(items[0].windowID, "main");
  EXPECT_EQ(items[0].accessibilityIdentifier, "kivo.statusbar.main");
  EXPECT_FALSE(items[0].isDestructive);
  EXPECT_FALSE(items[0].action);
  EXPECT_EQ(items[1].title, "Settings...");
  EXPECT_EQ(items[1].windowID, "settings");
  EXPECT_EQ(items[1].accessibilityIdentifier, "kivo.statusbar.settings");
  EXPECT_FALSE(items[1].isDestructive);
  EXPECT_FALSE(items[1].action);
  EXPECT_EQ(items[2].title, "Quit");
  EXPECT_EQ(items[2].windowID, std::nullopt);
  EXPECT_EQ(items[2].accessibilityIdentifier, "kivo.statusbar.quit");
  EXPECT_TRUE(items[2].isDestructive);
  EXPECT_TRUE(items[2].action);

  const HostStatusBarConfiguration empty{.menuItems = std::vector<HostStatusMenuItem>{}};
  EXPECT_THAT(empty.resolvedMenuItems(identity()), IsEmpty());
}

TEST(HostManifestTest, TheFilterDropsRejectedPluginsAndKeepsTheOrder) {
  HostManifest manifest{.identity = identity()};
  manifest.makePlugins = [] {
    return HostManifest::PluginList{std::make_shared<NamedPlugin>("c"), std::make_shared<NamedPlugin>("a"),
                                    std::make_shared<NamedPlugin>("b")};
  };
  EXPECT_THAT(ids(manifest.filteredPlugins()), ElementsAre("c", "a", "b"));

  manifest.pluginFilter = [](const kernel_core::SuperPlugin& plugin) { return plugin.id() != "a"; };
  EXPECT_THAT(ids(manifest.filteredPlugins()), ElementsAre("c", "b"));
}

TEST(HostStorageConfigurationTest, AnOverrideThatGivesNoDirectoryIsNoOverride) {
  HostStorageConfiguration storage{.stateStorePluginID = "com.vorlane.kivo.plugin.plugin-manager"};
  EXPECT_EQ(storage.dataRootOverride(), std::nullopt);
  storage.dataRootDirectoryOverride = [] { return std::optional<std::filesystem::path>(); };
  EXPECT_EQ(storage.dataRootOverride(), std::nullopt);
  storage.dataRootDirectoryOverride = [] { return std::optional<std::filesystem::path>("/data"); };
  EXPECT_EQ(storage.dataRootOverride(), std::filesystem::path("/data"));
}

}  // namespace
}  // namespace kivo::kivo_factory
