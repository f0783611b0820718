// The MCP settings page and its edit sheet as node trees over a real registry in a temporary
// folder and the connection manager with scripted sessions: adding a server through the sheet
// (the file written privately, the server connected and selected), masked environment values,
// the detail's state, error and tools, and a failed write shown in the banner.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "FakeServerSession.hpp"
#include "KivoUICoreTests/ViewScreen.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginMCP/MCPSettingsViews.hpp"
#include "PluginMCP/MCPSettingsViewState.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_mcp {
namespace {

namespace async = platform::async;
using kit_mcp::MCPServerConfig;
using ui_core::AnyView;
using ui_core::testing::Screen;
using ui_core::testing::showsText;

class MCPSettingsViewTests : public ::testing::Test {
 protected:
  void SetUp() override {
    MCPServerRegistry::setDiagnosticSinkForTesting([](const std::string&) {});
    registry = MCPServerRegistry::make(directory);
    manager = MCPConnectionManager::make(registry, nullptr, "com.vorlane.kivo.plugin.mcp", MCPPermissionPolicy{},
                                         [this](const MCPServerConfig& config) {
                                           auto session = std::make_shared<test_support::FakeServerSession>(config);
                                           session->tools = tools;
                                           session->connectError = connectError;
                                           return session;
                                         });
  }
  void TearDown() override { MCPServerRegistry::setDiagnosticSinkForTesting(nullptr); }

  // Opens the page's current sheet on a screen of its own, since its content is a separate view
  // tree. The page must have been refreshed after the press that opened the sheet.
  std::unique_ptr<Screen> sheetOf(Screen& page) {
    const auto sheet = page.sheet();
    // ASSERT macros cannot be used in a function that returns a value. A missing sheet is
    // therefore recorded as a failure and replaced by an empty view, so nothing is dereferenced.
    EXPECT_TRUE(sheet);
    auto screen = std::make_unique<Screen>(sheet ? sheet->content : AnyView(), ui_core::Size{560, 520});
    screen->refresh(main);
    return screen;
  }

  // Declared first and so destroyed last, after the registry and the manager.
  async::ScopedMainActor main;
  std::filesystem::path directory = test::makeTempDirectory("mcp-settings-view");
  std::shared_ptr<MCPServerRegistry> registry;
  std::shared_ptr<MCPConnectionManager> manager;
  std::vector<kit_mcp::MCPToolDescriptor> tools;
  std::exception_ptr connectError;
};

TEST_F(MCPSettingsViewTests, AddingAServerThroughTheSheetWritesItPrivatelyConnectsAndSelectsIt) {
  // Set before the save below, because the save is what creates the session that receives these
  // tools.
  tools = {test_support::tool("read", true, std::nullopt, "Reads a file"), test_support::tool("write"),
           test_support::tool("list")};
  Screen page(AnyView(MCPSettingsView(registry, manager)), {1000, 700});
  page.refresh(main);
  EXPECT_TRUE(showsText(page.graph.root(), "0 servers"));
  // Nothing was searched for: the list says there are none yet, and how to add one.
  EXPECT_TRUE(showsText(page.graph.root(), "No servers yet. Add one with Add Server."));
  EXPECT_FALSE(showsText(page.graph.root(), "No servers found"));
  EXPECT_TRUE(showsText(page.graph.root(), "Select a server"));

  ASSERT_TRUE(page.press("mcp.addServer"));
  page.refresh(main);
  auto sheetScreen = sheetOf(page);
  Screen& sheet = *sheetScreen;
  EXPECT_TRUE(showsText(sheet.graph.root(), "Add Server"));
  // Every field has a name a screen reader says, the text areas without a prompt included.
  std::function<void(const ui_core::AccessibilityElement&)> named = [&](const ui_core::AccessibilityElement& e) {
    if (e.role == ui_core::AccessibilityRole::textField || e.role == ui_core::AccessibilityRole::secureTextField) {
      EXPECT_FALSE(e.label.empty()) << sheet.graph.accessibilityTree().dump();
    }
    // The lambda can call itself because it is stored in a named std::function that it captures by
    // reference.
    for (const auto& child : e.children) named(child);
  };
  named(sheet.graph.accessibilityTree());
  // A name alone is refused with the first failing check, and nothing is written.
  sheet.type("mcp.sheet.name", "  Files  ");
  ASSERT_TRUE(sheet.press("mcp.sheet.save"));
  sheet.refresh(main);
  EXPECT_TRUE(showsText(sheet.graph.root(), "Command is required."));
  // The refused save never reached the registry, which creates its file on the first change.
  EXPECT_FALSE(std::filesystem::exists(directory / "mcp-servers.json"));

  // The spaces around the command, like those around the name above, are trimmed before storing;
  // both are compared without them further down.
  sheet.type("mcp.sheet.command", " npx ");
  sheet.type("mcp.sheet.arguments", R"(-y "a b")");
  sheet.type("mcp.sheet.environment", "TOKEN=secret-value");
  ASSERT_TRUE(sheet.press("mcp.sheet.save"));
  // The sheet's refresh lets the queued save and connection run; the page is refreshed after it so
  // that it picks up the result.
  sheet.refresh(main);
  page.refresh(main);
  EXPECT_FALSE(page.sheet()) << "the sheet closes after the reconnect";

  ASSERT_EQ(registry->servers().size(), 1U);
  const auto stored = registry->servers()[0];
  EXPECT_EQ(stored.name, "Files");
  EXPECT_EQ(stored.command, "npx");
  EXPECT_EQ(stored.arguments, (std::vector<std::string>{"-y", "a b"}));
  EXPECT_EQ(stored.environment.at("TOKEN"), "secret-value");
  // The struct keyword is needed because stat is also the name of a function.
  struct stat info {};
  ASSERT_EQ(::stat((directory / "mcp-servers.json").c_str(), &info), 0);
  // The mask removes the file type bits from st_mode and leaves the access bits, here read and
  // write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600U) << "the file holds tokens";

  const auto& root = page.graph.root();
  EXPECT_TRUE(showsText(root, "1 server"));
  // Checked from both sides: the singular has to appear and the plural must not.
  EXPECT_FALSE(showsText(root, "1 servers"));
  EXPECT_TRUE(showsText(root, "Running"));
  // The command line is formatted from the stored list, so the argument with a space gets its
  // quotes again.
  EXPECT_TRUE(showsText(root, R"(npx -y "a b")"));
  EXPECT_TRUE(showsText(root, "3 tools"));
  EXPECT_TRUE(showsText(root, "Tools"));
  EXPECT_TRUE(showsText(root, "Reads a file"));

  // The symbol-only buttons and the switch reach assistive technologies by name.
  const auto tree = page.graph.accessibilityTree();
  using Element = ui_core::AccessibilityElement;
  std::function<const Element*(const Element&, const std::function<bool(const Element&)>&)> search =
      [&](const Element& at, const std::function<bool(const Element&)>& match) -> const Element* {
    // A depth-first search that returns the first match, or null. The result points into the tree
    // it was given, which is why the tree is kept in a local variable while elements are in use.
    if (match(at)) return &at;
    for (const auto& child : at.children)
      if (const auto* found = search(child, match)) return found;
    return nullptr;
  };
  // The identified element, or the pressable one below it when it names nothing itself.
  auto find = [&](const Element& root, const std::string& identifier) -> const Element* {
    const auto* holder = search(root, [&](const Element& e) { return e.identifier == identifier; });
    // A holder with a label of its own is the answer, and so is null when nothing carries the
    // identifier. Otherwise the search starts again at the holder and takes the first element that
    // can be pressed.
    if (!holder || !holder->label.empty()) return holder;
    return search(*holder, [](const Element& e) { return e.canPress; });
  };
  // The switch is expected to carry the server's name, "Files", so a listener hears which server
  // it turns on.
  for (const auto& [identifier, label] : std::vector<std::pair<std::string, std::string>>{
           {"mcp.server.edit", "Edit"}, {"mcp.server.delete", "Delete"}, {"mcp.server.enabled", "Files"}}) {
    const auto* element = find(tree, identifier);
    ASSERT_TRUE(element) << identifier;
    EXPECT_EQ(element->label, label) << identifier;
  }

  // Editing shows the stored values but not the token until it is revealed.
  ASSERT_TRUE(page.press("mcp.server.edit"));
  page.refresh(main);
  // This is a new sheet for the stored server, so it needs a new screen; the first screen belongs
  // to the sheet that was closed.
  auto editScreen = sheetOf(page);
  Screen& edit = *editScreen;
  EXPECT_TRUE(showsText(edit.graph.root(), "Edit Server"));
  EXPECT_TRUE(showsText(edit.graph.root(), "TOKEN=••••••••"));
  EXPECT_FALSE(showsText(edit.graph.root(), "secret-value"));
  // While masked, the environment is plain text and not an input field, so the dots cannot be
  // edited or saved as a value. Revealing it puts the field in place.
  EXPECT_FALSE(edit.field("mcp.sheet.environment"));
  ASSERT_TRUE(edit.press("mcp.sheet.reveal"));
  edit.refresh(main);
  EXPECT_TRUE(edit.field("mcp.sheet.environment"));
  EXPECT_FALSE(showsText(edit.graph.root(), "TOKEN=••••••••"));
  // Cancelling closes the sheet without a save.
  ASSERT_TRUE(edit.press("mcp.sheet.cancel"));
  page.refresh(main);
  EXPECT_FALSE(page.sheet());
}

TEST_F(MCPSettingsViewTests, TheDetailShowsAConnectionErrorAndTheSwitchAndDeleteReachTheRegistry) {
  // Has to be set before the connection is spawned, since the session copies the error when it is
  // made.
  connectError = std::make_exception_ptr(std::runtime_error("服务器不存在"));
  registry->add(MCPServerConfig{.id = "a", .name = "GitHub", .command = "npx", .enabled = true});
  registry->add(MCPServerConfig{.id = "b", .name = "Files", .command = "Git-files", .enabled = false});
  // The attempt is only queued here; the page's first refresh runs it, so the error is present in
  // the first check.
  async::spawn(manager->connect("a"));
  Screen page(AnyView(MCPSettingsView(registry, manager)), {1000, 700});
  page.refresh(main);
  EXPECT_TRUE(showsText(page.graph.root(), "Error"));
  EXPECT_TRUE(showsText(page.graph.root(), "Connection Error"));
  EXPECT_TRUE(showsText(page.graph.root(), "0 tools"));

  // "git" finds one server by its name, GitHub, and the other by its command, Git-files.
  page.type("mcp.search", "git");
  page.refresh(main);
  EXPECT_TRUE(page.find("mcp.server.a"));
  EXPECT_TRUE(page.find("mcp.server.b")) << "the command matches in any letter case";
  page.type("mcp.search", "zzz");
  page.refresh(main);
  // This message is for a search without matches and differs from the one for an empty registry.
  EXPECT_TRUE(showsText(page.graph.root(), "No servers found"));
  EXPECT_TRUE(showsText(page.graph.root(), "GitHub")) << "the detail keeps the selection";
  // The row of server "b" is filtered out by "zzz", so the search is cleared before that row is
  // pressed.
  page.type("mcp.search", "");
  page.refresh(main);

  // The switch and the delete button in the detail act on the selected server, so "b" has to be
  // selected first.
  ASSERT_TRUE(page.press("mcp.server.b"));
  page.refresh(main);
  ASSERT_TRUE(page.press("mcp.server.enabled"));
  page.refresh(main);
  EXPECT_TRUE(registry->server("b")->enabled && registry->server("b")->autoStart);

  ASSERT_TRUE(page.press("mcp.server.delete"));
  page.refresh(main);
  EXPECT_FALSE(registry->server("b"));
  EXPECT_FALSE(page.find("mcp.server.b"));
  // This is the error text of server "a", which shows that the detail moved to it once "b" was
  // gone.
  EXPECT_TRUE(showsText(page.graph.root(), "服务器不存在")) << "the first remaining server is selected";
}

TEST_F(MCPSettingsViewTests, AFailedWriteShowsTheBannerUntilDismissed) {
  // Added while the folder still exists, so the list in memory has an entry to switch when the
  // next write fails.
  registry->add(MCPServerConfig{.id = "a", .name = "Files", .command = "npx"});
  std::filesystem::remove_all(directory);  // the next write has no folder to land in
  Screen page(AnyView(MCPSettingsView(registry, manager)), {1000, 700});
  page.refresh(main);
  // The press asks for enabled, but the save fails and the registry keeps its earlier entry.
  ASSERT_TRUE(page.press("mcp.server.enabled"));
  page.refresh(main);
  ASSERT_TRUE(page.find("mcp.banner"));
  EXPECT_FALSE(registry->server("a")->enabled) << "the switch shows the stored value";
  ASSERT_TRUE(page.press("mcp.banner.dismiss"));
  page.refresh(main);
  // Dismissing removes the banner without another attempt to save.
  EXPECT_FALSE(page.find("mcp.banner"));
}

}  // namespace
}  // namespace kivo::plugin_mcp
