// The MCP settings page and its edit sheet as the Qt back end paints them, light and dark, against
// golden images (tolerance: GoldenImage.hpp). The servers' names include Chinese and Arabic text.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "../KivoUIQtTests/GoldenImage.hpp"
#include "KivoUIQtTests/QtTestSupport.hpp"
#include "FakeServerSession.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Settings/SettingsPageParts.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginMCP/MCPSettingsViewState.hpp"
#include "PluginMCP/MCPSettingsViews.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_mcp {
namespace {

namespace async = platform::async;
using kit_mcp::MCPServerConfig;
using namespace ui_core;

// The path comes from a macro set at build time, so the images are found whatever the working
// directory is.
const std::filesystem::path goldenFolder = std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "PluginMCPTests" / "Golden";

// The theme, the scheme and the theme store are shared current values that stay in force after the
// call, so each pass over a colour scheme has to set them again before it renders.
void useDefaultTheme(ColorScheme scheme) {
  kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
  kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
  kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
}

TEST(MCPSettingsGoldenTest, PageAndSheetsMatchTheirGoldenImages) {
  // Qt needs its application object before fonts and images can be used for painting.
  ui_qt::testing::ensureApplication();
  // Work queued for the main actor runs when runUntilIdle is called, which keeps the moment of
  // each state change under the test's control.
  async::ScopedMainActor main;
  MCPServerRegistry::setDiagnosticSinkForTesting([](const std::string&) {});
  const auto directory = test::makeTempDirectory("mcp-settings-golden");
  auto registry = MCPServerRegistry::make(directory);
  auto manager = MCPConnectionManager::make(
      registry, nullptr, "com.vorlane.kivo.plugin.mcp", MCPPermissionPolicy{}, [](const MCPServerConfig& config) {
        auto session = std::make_shared<test_support::FakeServerSession>(config);
        // The id decides the outcome: "files" connects and offers three tools, while the other
        // server fails with an error text. One setup thus supplies both the normal and the error
        // page.
        if (config.id == "files") {
          session->tools = {test_support::tool("read_file", true, std::nullopt, "Reads a file under the root"),
                            test_support::tool("write_file", std::nullopt, std::nullopt, "Writes a file"),
                            test_support::tool("list_directory", true, std::nullopt, "Lists a folder")};
        } else {
          session->connectError = std::make_exception_ptr(std::runtime_error("服务器进程已退出（码 3）"));
        }
        return session;
      });
  registry->add(MCPServerConfig{.id = "files", .name = "文件系统", .command = "npx",
                                .arguments = {"-y", "@scope/server-files", "/home/me/My Projects"}, .enabled = true});
  registry->add(MCPServerConfig{.id = "broken", .name = "خادم الملفات", .command = "node", .arguments = {"server.mjs"},
                                .environment = {{"API_TOKEN", "tok-123"}}, .enabled = true});
  async::spawn(manager->connect("files"));
  async::spawn(manager->connect("broken"));
  // Both connection attempts finish here, before a view is built, so no image can catch a server
  // halfway through connecting.
  main.runUntilIdle();

  MCPSettingsView page(registry, manager);
  MCPSettingsView failing(registry, manager);
  // Selecting the failing server directly in the model makes this second page show its error
  // detail.
  failing.state->model.selectedServerID = "broken";
  // No server is passed, so this sheet adds one; the editing sheet below receives the stored
  // "broken" entry.
  auto adding = MCPServerEditSheetState::make(registry, manager, std::nullopt, {});
  // A name of one space counts as blank, so the save below is refused. The environment text stays
  // in the sheet and is painted along with the error.
  adding->model->name = " ";
  adding->model->environmentText = "DEBUG=1";
  (void)adding->model->save();  // refused: the error row shows
  auto editing = MCPServerEditSheetState::make(registry, manager, *registry->server("broken"), {});

  auto settle = [&main](Size size) {
    // The returned function runs after settle has returned, so it holds its own copy of size. It
    // refers to main, which lives until the end of the test.
    return [&main, size](ViewGraph& graph, ui_qt::TextEditing&) {
      // Updating or laying out the graph can queue further work, so the three steps are repeated.
      // The fixed count of four keeps the loop finite.
      for (int round = 0; round < 4; ++round) {
        main.runUntilIdle();
        graph.update();
        graph.layout(size);
      }
    };
  };
  // The sheet's window paints the sheet's background.
  auto sheet = [](std::shared_ptr<MCPServerEditSheetState> state) {
    return kivo_ui::settingsPanel(AnyView(MCPServerEditSheet{std::move(state), {}}).frame(
        FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()}));
  };
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    useDefaultTheme(scheme);
    struct Case {
      const char* name;
      AnyView view;
      Size size;
    };
    // Four views in two schemes make eight images. The views are built once and shared by both
    // passes, so light and dark show the same state.
    for (const Case& c : {Case{"page", AnyView(page), {1000, 620}}, Case{"page-error", AnyView(failing), {1000, 460}},
                          Case{"add-sheet", sheet(adding), {520, 480}},
                          Case{"edit-sheet", sheet(editing), {520, 480}}}) {
      // The case "page-error" in the dark pass, for example, is compared with page-error-dark.png.
      const std::string golden = std::string(c.name) + (scheme == ColorScheme::light ? "-light.png" : "-dark.png");
      // The trace adds the image's name to a failure reported inside the helper.
      SCOPED_TRACE(golden);
      ui_qt::testing::expectMatchesGolden(
          ui_qt::renderView(c.view, c.size, {.colorScheme = scheme, .prepareEditing = settle(c.size)}), goldenFolder / golden);
    }
  }
  MCPServerRegistry::setDiagnosticSinkForTesting(nullptr);
}

}  // namespace
}  // namespace kivo::plugin_mcp
