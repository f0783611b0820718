#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUICoreTests/ViewScreen.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginMCP/MCPPlugin.hpp"
#include "PluginMCP/MCPServerText.hpp"
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_mcp {
namespace {

namespace async = platform::async;
namespace fs = std::filesystem;

class MCPPluginTests : public ::testing::Test {
 protected:
  void SetUp() override {
    storage = std::make_shared<provider_storage::DefaultStorageProvider>(root);
    kernel.registerProvider<provider_storage::StorageProviding>(storage);
    kernel.registerProvider<provider_tool_manager::ToolManagerProviding>(tools);
    kernel.registerProvider<provider_setting_view::SettingViewProviding>(settings);
  }

  void configure(bool autoStart, bool enabled = true) {
    const auto directory = storage->directory(MCPPlugin::pluginID);
    const auto entry = kit_mcp::MCPServerConfig{.id = "fx",
                                                .name = "Fixture",
                                                .command = "node",
                                                .arguments = {KIVO_MCP_FIXTURE_SERVER, "serve"},
                                                .autoStart = autoStart,
                                                .enabled = enabled};
    std::ofstream(directory / "mcp-servers.json") << nlohmann::json::array({nlohmann::json(entry)}).dump();
  }

  std::vector<std::string> toolNames() const {
    std::vector<std::string> names;
    for (const auto& tool : tools->tools()) names.push_back(tool->name());
    return names;
  }

  async::ScopedMainActor actor;
  fs::path root = test::makeTempDirectory("mcp-plugin");
  std::shared_ptr<provider_storage::DefaultStorageProvider> storage;
  std::shared_ptr<provider_tool_manager::DefaultToolManagerProviding> tools =
      std::make_shared<provider_tool_manager::DefaultToolManagerProviding>();
  std::shared_ptr<provider_setting_view::DefaultSettingViewProviding> settings =
      std::make_shared<provider_setting_view::DefaultSettingViewProviding>();
  kernel_core::KernelCoreContainer kernel;
};

TEST_F(MCPPluginTests, BootConnectsAutoStartServersAfterwardsAndShutdownWithdrawsEverything) {
  configure(true);
  MCPPlugin plugin;
  plugin.onBoot(kernel);
  EXPECT_TRUE(toolNames().empty());  // nothing connects during the boot callback
  ASSERT_EQ(plugin.registry()->servers().size(), 1U);
  EXPECT_TRUE(kernel.resolveProvider<provider_mcp::MCPServerContributionProviding>());
  ASSERT_EQ(settings->entries().size(), 1U);
  EXPECT_EQ(settings->entries()[0].id, MCPPlugin::settingsEntryID);
  EXPECT_EQ(settings->entries()[0].title, "MCP Servers");
  EXPECT_EQ(settings->entries()[0].order, 270);
  EXPECT_TRUE(settings->entries()[0].makeDetailView()) << "the entry opens the settings page";

  actor.runUntilIdle();
  EXPECT_EQ(plugin.manager()->state("fx"), MCPServerConnectionState::connected());
  EXPECT_EQ(toolNames(), (std::vector<std::string>{"fx.echo", "fx.fail", "fx.slow", "fx.exit"}));

  const auto manager = plugin.manager();
  plugin.onShutdown(kernel);
  EXPECT_TRUE(toolNames().empty());
  EXPECT_TRUE(settings->entries().empty());
  EXPECT_FALSE(plugin.manager());
  actor.runUntilIdle();
  EXPECT_FALSE(manager->hasSession("fx"));
}

TEST_F(MCPPluginTests, ADisabledServerIsNotStarted) {
  configure(true, false);
  MCPPlugin plugin;
  plugin.onBoot(kernel);
  actor.runUntilIdle();
  EXPECT_EQ(plugin.manager()->state("fx"), MCPServerConnectionState::disconnected());
  EXPECT_FALSE(plugin.manager()->hasSession("fx"));
  plugin.onShutdown(kernel);
  actor.runUntilIdle();
}

TEST_F(MCPPluginTests, ATakenContributionServiceFailsTheBoot) {
  kernel.registerProvider<provider_mcp::MCPServerContributionProviding>(std::make_shared<MCPServerContributor>());
  MCPPlugin plugin;
  EXPECT_ANY_THROW(plugin.onBoot(kernel));
  EXPECT_TRUE(settings->entries().empty());
  actor.runUntilIdle();
  EXPECT_TRUE(toolNames().empty());
}

TEST_F(MCPPluginTests, AServerAddedOnTheSettingsPageOffersItsToolsToTheAgent) {
  MCPPlugin plugin;
  plugin.onBoot(kernel);
  actor.runUntilIdle();
  ASSERT_EQ(settings->entries().size(), 1U);
  ui_core::testing::Screen page(settings->entries()[0].makeDetailView(), {1000, 700});
  page.refresh(actor);
  ASSERT_TRUE(page.press("mcp.addServer"));
  page.refresh(actor);
  const auto presented = page.sheet();
  ASSERT_TRUE(presented);
  ui_core::testing::Screen sheet(presented->content, {560, 520});
  sheet.refresh(actor);
  sheet.type("mcp.sheet.name", "Fixture");
  sheet.type("mcp.sheet.command", "node");
  sheet.type("mcp.sheet.arguments", MCPServerText::argumentsDisplayText({KIVO_MCP_FIXTURE_SERVER, "serve"}));
  ASSERT_TRUE(sheet.press("mcp.sheet.save"));
  actor.runUntilIdle();
  page.refresh(actor);

  ASSERT_EQ(plugin.registry()->servers().size(), 1U);
  const auto id = plugin.registry()->servers()[0].id;
  EXPECT_EQ(plugin.manager()->state(id), MCPServerConnectionState::connected());
  EXPECT_EQ(toolNames(), (std::vector<std::string>{id + ".echo", id + ".fail", id + ".slow", id + ".exit"}));
  EXPECT_TRUE(ui_core::testing::showsText(page.graph.root(), "4 tools"));
  EXPECT_FALSE(page.sheet());
  plugin.onShutdown(kernel);
  actor.runUntilIdle();
}

}  // namespace
}  // namespace kivo::plugin_mcp
