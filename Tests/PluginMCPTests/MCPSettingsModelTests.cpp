/*
 * Drives the settings page model and the edit sheet model directly, without painting a view.
 * Changes go through a registry in a temporary directory and a connection manager whose sessions
 * are fakes. Saving or switching a server queues connection work, so the tests run the actor until
 * idle before they look at a connection state. Refused input and failed writes show up as messages
 * on the models.
 */
#include <gtest/gtest.h>

#include "FakeServerSession.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginMCP/MCPSettingsModels.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_mcp {
namespace {

namespace async = platform::async;
using kit_mcp::MCPServerConfig;
using State = MCPServerConnectionState;

class MCPSettingsModelTests : public ::testing::Test {
 protected:
  void SetUp() override {
    MCPServerRegistry::setDiagnosticSinkForTesting([](const std::string&) {});
    registry = MCPServerRegistry::make(directory);
    manager = MCPConnectionManager::make(registry, nullptr, "com.vorlane.kivo.plugin.mcp", MCPPermissionPolicy{},
                                         [this](const MCPServerConfig& config) {
                                           // Counting the sessions lets a test tell a real
                                           // reconnect from a connection that was simply kept.
                                           ++sessionsMade;
                                           return std::make_shared<test_support::FakeServerSession>(config);
                                         });
  }
  void TearDown() override { MCPServerRegistry::setDiagnosticSinkForTesting(nullptr); }

  // Members are destroyed in reverse order, so the actor declared first outlives the registry and
  // the manager.
  async::ScopedMainActor actor;
  std::filesystem::path directory = test::makeTempDirectory("mcp-settings");
  std::shared_ptr<MCPServerRegistry> registry;
  std::shared_ptr<MCPConnectionManager> manager;
  int sessionsMade = 0;
};

TEST_F(MCPSettingsModelTests, PageSearchesSwitchesAndDeletes) {
  registry->add(MCPServerConfig{.id = "a", .name = "Files", .command = "npx", .arguments = {"-y", "a b"}});
  registry->add(MCPServerConfig{.id = "b", .name = "Xcode", .command = "xcrun", .enabled = true});
  MCPSettingsPageModel page(registry, manager);
  page.selectFirstServerIfNeeded();
  EXPECT_EQ(page.selectedServerID, "a");
  // The search text is in capitals while the stored name is "Xcode", so the match has to ignore
  // letter case.
  page.searchText = "XC";
  ASSERT_EQ(page.filteredServers().size(), 1U);
  EXPECT_EQ(page.filteredServers()[0].id, "b");
  // The argument with a space is quoted, so the line still shows two arguments and not three.
  EXPECT_EQ(MCPSettingsPageModel::commandLineText(*registry->server("a")), R"(npx -y "a b")");
  EXPECT_EQ(MCPSettingsPageModel::commandLineText(*registry->server("b")), "xcrun");

  page.setServerEnabled(true, *registry->server("a"));
  actor.runUntilIdle();
  // Switching a server on sets autoStart along with enabled.
  EXPECT_TRUE(registry->server("a")->enabled && registry->server("a")->autoStart);
  EXPECT_EQ(manager->state("a"), State::connected());
  page.setServerEnabled(false, *registry->server("a"));
  actor.runUntilIdle();
  EXPECT_EQ(manager->state("a"), State::disconnected());
  // Each of the two switches raised the revision by one.
  EXPECT_EQ(page.revision, 2);

  page.deleteServer(*registry->server("a"));
  actor.runUntilIdle();
  EXPECT_FALSE(registry->server("a"));
  // The selected server was the one deleted, so the selection moves to the one that is left.
  EXPECT_EQ(page.selectedServerID, "b");
}

TEST_F(MCPSettingsModelTests, PageShowsAFailedWrite) {
  // The subdirectory does not exist, so the registry can be built but cannot save.
  auto broken = MCPServerRegistry::make(directory / "missing");
  MCPSettingsPageModel page(broken, manager);
  page.setServerEnabled(true, MCPServerConfig{.id = "x"});
  ASSERT_TRUE(page.persistenceErrorMessage);
  EXPECT_TRUE(page.persistenceErrorMessage->starts_with("Failed to save MCP configuration: "))
      << *page.persistenceErrorMessage;
  // The revision rises even though nothing was stored.
  EXPECT_EQ(page.revision, 1);
}

TEST_F(MCPSettingsModelTests, SheetValidatesSavesAndReconnects) {
  std::vector<MCPServerConfig> saved;
  auto sheet = std::make_shared<MCPServerEditModel>(registry, manager, std::nullopt,
                                                    [&](const MCPServerConfig& entry) { saved.push_back(entry); });
  // Each row breaks one rule. The second leaves the command empty but picks HTTP, so only the URL
  // is missed. The blank strings show that white space does not count as input.
  const std::vector<std::tuple<std::string, std::string, kit_mcp::MCPTransport, std::string, std::string>> invalid = {
      {"  ", "cmd", kit_mcp::MCPTransport::stdio, "", "Name is required."},
      {"n", "", kit_mcp::MCPTransport::streamableHTTP, " ", "URL is required for HTTP transport."},
      {"n", " \n", kit_mcp::MCPTransport::stdio, "", "Command is required."},
  };
  for (const auto& [name, command, transport, url, message] : invalid) {
    sheet->name = name;
    sheet->command = command;
    sheet->transport = transport;
    sheet->url = url;
    // No actor run follows, so the refusal must already be in place when save returns.
    sheet->save();
    EXPECT_EQ(sheet->errorMessage, message);
  }
  EXPECT_TRUE(registry->servers().empty());

  sheet->name = " Files ";
  sheet->command = "npx";
  sheet->transport = kit_mcp::MCPTransport::stdio;
  sheet->argumentsText = R"(-y "@scope/server" /tmp)";
  // The first line gives TOKEN the value " abc", with its leading space. The second has no equals
  // sign and is dropped.
  sheet->environmentText = "TOKEN = abc\nnoequals";
  // The result is kept so that the test can check that the save, with its connection, ran to the
  // end.
  auto done = sheet->save();
  actor.runUntilIdle();
  ASSERT_TRUE(done.isFinished());
  ASSERT_EQ(registry->servers().size(), 1U);
  const auto stored = registry->servers()[0];
  EXPECT_EQ(stored.name, "Files");
  EXPECT_EQ(stored.arguments, (std::vector<std::string>{"-y", "@scope/server", "/tmp"}));
  EXPECT_EQ(stored.environment, (std::map<std::string, std::string>{{"TOKEN", " abc"}}));
  EXPECT_TRUE(stored.enabled && stored.autoStart);
  EXPECT_EQ(manager->state(stored.id), State::connected());
  EXPECT_EQ(saved.size(), 1U);
  EXPECT_TRUE(sheet->isClosed);
  // The message left by the refused attempts is gone after a successful save.
  EXPECT_FALSE(sheet->errorMessage);

  // The last argument, the callback for a saved server, may be null.
  auto edit = std::make_shared<MCPServerEditModel>(registry, manager, stored, nullptr);
  edit->loadServer();
  // The quotes typed around @scope/server do not come back: the stored list holds plain values,
  // and this one needs no quoting.
  EXPECT_EQ(edit->argumentsText, "-y @scope/server /tmp");
  edit->transport = kit_mcp::MCPTransport::streamableHTTP;
  edit->url = " http://127.0.0.1:1/mcp ";
  edit->save();
  actor.runUntilIdle();
  EXPECT_EQ(registry->servers()[0].url, "http://127.0.0.1:1/mcp");
  // Saving as HTTP discards the arguments, which belong to the command form.
  EXPECT_TRUE(registry->servers()[0].arguments.empty());
  // One session was made for the first save and a second after the edit.
  EXPECT_EQ(sessionsMade, 2);  // reconnected
}

}  // namespace
}  // namespace kivo::plugin_mcp
