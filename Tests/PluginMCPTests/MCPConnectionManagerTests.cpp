#include <gtest/gtest.h>

#include "FakeServerSession.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginMCP/MCPConnectionManager.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_mcp {
namespace {

namespace async = platform::async;
using kit_mcp::MCPServerConfig;
using State = MCPServerConnectionState;
using test_support::FakeServerSession;
using test_support::tool;

MCPServerConfig entry(std::string id, bool enabled = true, bool autoStart = true) {
  return MCPServerConfig{
      .id = id, .name = "Server " + id, .command = "cmd-" + id, .autoStart = autoStart, .enabled = enabled};
}

class MCPConnectionManagerTests : public ::testing::Test {
 protected:
  void SetUp() override {
    MCPServerRegistry::setDiagnosticSinkForTesting([](const std::string&) {});
    registry = MCPServerRegistry::make(test::makeTempDirectory("mcp-manager"));
    tools = std::make_shared<provider_tool_manager::DefaultToolManagerProviding>();
  }
  void TearDown() override { MCPServerRegistry::setDiagnosticSinkForTesting(nullptr); }

  std::shared_ptr<MCPConnectionManager> makeManager() {
    return MCPConnectionManager::make(
        registry, tools, "com.vorlane.kivo.plugin.mcp", MCPPermissionPolicy{}, [this](const MCPServerConfig& config) {
          auto session = std::make_shared<FakeServerSession>(config);
          session->tools = toolsFor[config.id];
          session->holdConnect = hold.contains(config.id);
          if (failing.contains(config.id)) {
            session->connectError =
                std::make_exception_ptr(kit_mcp::MCPClientError::processSpawnFailed("cmd: No such file"));
          }
          sessions[config.id].push_back(session);
          return session;
        });
  }
  std::vector<std::string> toolNames() const {
    std::vector<std::string> names;
    for (const auto& registered : tools->tools()) names.push_back(registered->name());
    return names;
  }

  async::ScopedMainActor actor;
  std::shared_ptr<MCPServerRegistry> registry;
  std::shared_ptr<provider_tool_manager::DefaultToolManagerProviding> tools;
  std::map<std::string, std::vector<kit_mcp::MCPToolDescriptor>> toolsFor;
  std::set<std::string> hold;
  std::set<std::string> failing;
  std::map<std::string, std::vector<std::shared_ptr<FakeServerSession>>> sessions;
};

TEST_F(MCPConnectionManagerTests, ConnectsRegistersAndDisconnects) {
  registry->add(entry("a"));
  registry->add(entry("off", false));
  toolsFor["a"] = {tool("read_file"), tool("write_file")};
  auto manager = makeManager();
  EXPECT_EQ(manager->states().size(), 1U);  // only the disabled entry has a state at first
  EXPECT_EQ(manager->state("off"), State::disconnected());

  test::await(actor, manager->connect("a"));
  EXPECT_EQ(manager->state("a"), State::connected());
  EXPECT_EQ(manager->toolCount("a"), 2U);
  EXPECT_EQ(toolNames(), (std::vector<std::string>{"a.read_file", "a.write_file"}));
  test::await(actor, manager->connect("a"));
  EXPECT_EQ(sessions["a"].size(), 1U);  // one session

  test::await(actor, manager->connect("missing"));
  EXPECT_EQ(manager->state("missing"), State::error("服务器不存在"));
  test::await(actor, manager->connect("off"));
  EXPECT_EQ(manager->state("off"), State::disconnected());
  EXPECT_FALSE(manager->hasSession("off"));

  test::await(actor, manager->disconnect("a"));
  EXPECT_EQ(manager->state("a"), State::disconnected());
  EXPECT_TRUE(toolNames().empty());
  EXPECT_EQ(sessions["a"][0]->disconnects, 1);
  test::await(actor, manager->disconnect("never"));
  EXPECT_EQ(manager->state("never"), State::disconnected());
}

TEST_F(MCPConnectionManagerTests, AFailedConnectIsAnErrorAndALaterConnectTriesAgain) {
  registry->add(entry("a"));
  failing.insert("a");
  auto manager = makeManager();
  test::await(actor, manager->connect("a"));
  EXPECT_EQ(manager->state("a"), State::error("进程启动失败：cmd: No such file"));
  EXPECT_FALSE(manager->hasSession("a"));
  failing.clear();
  test::await(actor, manager->connect("a"));
  EXPECT_EQ(manager->state("a"), State::connected());
  EXPECT_EQ(manager->toolCount("a"), 0U);
  EXPECT_EQ(sessions["a"].size(), 2U);
}

TEST_F(MCPConnectionManagerTests, ADisconnectDuringAConnectWins) {
  registry->add(entry("a"));
  toolsFor["a"] = {tool("read_file")};
  hold.insert("a");
  auto manager = makeManager();
  auto connecting = async::spawn(manager->connect("a"));
  actor.runUntilIdle();
  EXPECT_EQ(manager->state("a"), State::connecting());
  auto disconnecting = async::spawn(manager->disconnect("a"));
  actor.runUntilIdle();
  sessions["a"][0]->release->resume();
  actor.runUntilIdle();
  EXPECT_TRUE(connecting.isFinished() && disconnecting.isFinished());
  EXPECT_EQ(manager->state("a"), State::disconnected());
  EXPECT_TRUE(toolNames().empty());
  EXPECT_GE(sessions["a"][0]->disconnects, 1);
}

TEST_F(MCPConnectionManagerTests, AServerSwitchedOffDuringItsConnectEndsDisconnected) {
  registry->add(entry("a"));
  hold.insert("a");
  auto manager = makeManager();
  auto connecting = async::spawn(manager->connect("a"));
  actor.runUntilIdle();
  auto off = *registry->server("a");
  off.enabled = false;
  registry->update(off);
  sessions["a"][0]->release->resume();
  actor.runUntilIdle();
  EXPECT_EQ(manager->state("a"), State::disconnected());
  EXPECT_FALSE(manager->hasSession("a"));
  EXPECT_TRUE(toolNames().empty());
}

TEST_F(MCPConnectionManagerTests, AnExitOnItsOwnWithdrawsTheToolsAndShowsTheStatus) {
  registry->add(entry("a"));
  toolsFor["a"] = {tool("read_file")};
  auto manager = makeManager();
  test::await(actor, manager->connect("a"));
  sessions["a"][0]->exit(3);
  actor.runUntilIdle();
  EXPECT_EQ(manager->state("a"), State::error("服务器进程已退出（码 3）"));
  EXPECT_TRUE(toolNames().empty());
  EXPECT_FALSE(manager->hasSession("a"));
  EXPECT_EQ(sessions["a"].size(), 1U);  // not restarted
}

TEST_F(MCPConnectionManagerTests, AutoStartConnectsServersSideBySide) {
  registry->add(entry("slow"));
  registry->add(entry("fast"));
  registry->add(entry("manual", true, false));
  registry->add(entry("off", false, true));
  hold.insert("slow");
  toolsFor["fast"] = {tool("read_file")};
  auto manager = makeManager();
  auto started = async::spawn(manager->startAutoStartServers());
  actor.runUntilIdle();
  // A server that hangs holds up no other.
  EXPECT_EQ(manager->state("fast"), State::connected());
  EXPECT_EQ(manager->state("slow"), State::connecting());
  EXPECT_FALSE(sessions.contains("manual") || sessions.contains("off"));
  EXPECT_FALSE(started.isFinished());
  sessions["slow"][0]->release->resume();
  actor.runUntilIdle();
  EXPECT_TRUE(started.isFinished());
  EXPECT_EQ(manager->state("slow"), State::connected());

  manager->unregisterAllTools();
  EXPECT_TRUE(toolNames().empty());
  test::await(actor, manager->disconnectAll());
  EXPECT_FALSE(manager->hasSession("fast") || manager->hasSession("slow"));
}

// A turn's wait for the tools of servers still connecting, as the tool manager runs it: it ends
// when they have connected, at the latest once the bound has passed since a server's attempt
// began (not since the wait began), at once when nothing is connecting in its bound, and at a
// cancel. Meanwhile the conversation's observers are told which servers it waits for, and at its
// end which did not arrive in time.
TEST_F(MCPConnectionManagerTests, TheToolsWaitEndsWhenTheServersConnectOrTheirBoundHasPassed) {
  registry->add(entry("slow"));
  registry->add(entry("hung"));
  hold = {"slow", "hung"};
  toolsFor["slow"] = {tool("read_file")};
  auto manager = makeManager();
  tools->setArrivingTools("mcp", [manager](provider_tool_manager::ArrivalReport report) {
    return manager->connectingSettled(std::chrono::seconds(10), report);
  });
  using Arriving = provider_tool_manager::ToolManagerEvent::ToolsArriving;
  std::vector<std::pair<std::vector<std::string>, bool>> told;
  const auto conversation = platform::foundation::UUID::random();
  auto observation = tools->addObserver([&](const provider_tool_manager::ToolManagerEvent& event) {
    if (const auto* arriving = event.as<Arriving>()) {
      EXPECT_EQ(arriving->conversationID, conversation);
      told.emplace_back(arriving->awaited, arriving->ended);
    }
  });
  const auto awaited = [](std::vector<std::string> names, bool ended = false) {
    return std::pair<std::vector<std::string>, bool>(std::move(names), ended);
  };
  auto started = async::spawn(manager->startAutoStartServers());
  actor.runUntilIdle();
  actor.advance(std::chrono::seconds(3));

  auto first = async::spawn(tools->arrivingTools(conversation));
  actor.runUntilIdle();
  EXPECT_FALSE(first.isFinished());
  sessions["slow"][0]->release->resume();
  actor.runUntilIdle();
  EXPECT_EQ(toolNames(), (std::vector<std::string>{"slow.read_file"}));
  EXPECT_FALSE(first.isFinished());  // the hung server is still in its bound
  actor.advance(std::chrono::milliseconds(6999));
  EXPECT_FALSE(first.isFinished());
  actor.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(first.isFinished());
  EXPECT_EQ(manager->state("hung"), State::connecting());
  EXPECT_EQ(told, (std::vector{awaited({"Server hung", "Server slow"}), awaited({"Server hung"}),
                               awaited({"Server hung"}, true)}));
  told.clear();

  auto late = async::spawn(tools->arrivingTools(conversation));
  actor.runUntilIdle();
  EXPECT_TRUE(late.isFinished());
  EXPECT_TRUE(told.empty());

  registry->add(entry("another"));
  hold.insert("another");
  auto connecting = async::spawn(manager->connect("another"));
  actor.runUntilIdle();
  auto cancelled = async::spawn(tools->arrivingTools(conversation));
  actor.runUntilIdle();
  EXPECT_FALSE(cancelled.isFinished());
  cancelled.cancel();
  actor.runUntilIdle();
  EXPECT_TRUE(cancelled.isFinished());
  EXPECT_EQ(told, std::vector{awaited({"Server another"})});  // no end: the turn is ending

  // Every server it waited for is up (or has failed): nothing is missing.
  told.clear();
  auto settled = async::spawn(tools->arrivingTools(conversation));
  actor.runUntilIdle();
  sessions["another"][0]->release->resume();
  actor.runUntilIdle();
  EXPECT_TRUE(settled.isFinished() && connecting.isFinished());
  EXPECT_EQ(told, (std::vector{awaited({"Server another"}), awaited({}, true)}));

  tools->setArrivingTools("mcp", nullptr);
  auto removed = async::spawn(tools->arrivingTools(conversation));
  actor.runUntilIdle();
  EXPECT_TRUE(removed.isFinished());

  sessions["hung"][0]->release->resume();
  actor.runUntilIdle();
  EXPECT_TRUE(started.isFinished());
  test::await(actor, manager->disconnectAll());
}

// At the end of the process the attempts under way are given up at once and nothing connects
// afterwards; connected servers stay until they are disconnected.
TEST_F(MCPConnectionManagerTests, StopConnectingGivesUpTheAttemptsUnderWay) {
  registry->add(entry("hung"));
  registry->add(entry("up"));
  registry->add(entry("later", true, false));
  hold = {"hung"};
  auto manager = makeManager();
  auto started = async::spawn(manager->startAutoStartServers());
  actor.runUntilIdle();
  test::await(actor, manager->stopConnecting());
  EXPECT_EQ(manager->state("hung"), State::disconnected());
  EXPECT_EQ(sessions["hung"][0]->disconnects, 1);
  EXPECT_EQ(manager->state("up"), State::connected());
  test::await(actor, manager->connect("later"));
  EXPECT_EQ(manager->state("later"), State::disconnected());
  EXPECT_FALSE(sessions.contains("later"));

  sessions["hung"][0]->release->resume();
  actor.runUntilIdle();
  EXPECT_TRUE(started.isFinished());
  EXPECT_EQ(manager->state("hung"), State::disconnected());
  test::await(actor, manager->disconnectAll());
  EXPECT_FALSE(manager->hasSession("up"));
}

TEST_F(MCPConnectionManagerTests, ReconnectFollowsTheEntry) {
  registry->add(entry("a"));
  auto manager = makeManager();
  test::await(actor, manager->connect("a"));
  test::await(actor, manager->reconnect("a"));
  EXPECT_EQ(sessions["a"].size(), 2U);
  EXPECT_EQ(manager->state("a"), State::connected());
  auto off = *registry->server("a");
  off.enabled = false;
  registry->update(off);
  test::await(actor, manager->reconnect("a"));
  EXPECT_EQ(manager->state("a"), State::disconnected());
  EXPECT_EQ(sessions["a"].size(), 2U);
}

}  // namespace
}  // namespace kivo::plugin_mcp
