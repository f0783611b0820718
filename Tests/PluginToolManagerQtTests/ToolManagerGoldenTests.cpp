// The tool manager's settings page as the Qt back end paints it, in each of its three modes, light
// and dark, against golden images (tolerance: GoldenImage.hpp). The history holds a success with a
// Chinese argument and result, a failure with its error text and a call with an Arabic name.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>

#include "../KivoUIQtTests/GoldenImage.hpp"
#include "KivoUIQtTests/QtTestSupport.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "PluginToolManager/ToolManagerSettingsView.hpp"
#include "ToolManagerPageFixture.hpp"

namespace kivo::plugin_tool_manager {
namespace {

using namespace ui_core;
using Mode = ToolManagerViewModel::Mode;

const std::filesystem::path goldenFolder = std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "PluginToolManagerQtTests" / "Golden";

void useDefaultTheme(ColorScheme scheme) {
  kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
  kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
  kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
}

TEST(ToolManagerGoldenTest, EachModeMatchesItsGoldenImages) {
  // Dates are written in one zone and locale wherever the binary is started from.
  setenv("TZ", "UTC", 1);
  setenv("LC_TIME", "en_US.UTF-8", 1);
  ui_qt::testing::ensureApplication();
  platform::async::ScopedMainActor main;
  testing::ToolManagerPageFixture fixture(main);
  fixture.manager->registerBuiltInTools([] { return std::optional<std::string>(); });

  const Size size{1000, 620};
  // The page as it stands once its loads have arrived and its rows' easing has ended.
  auto settle = [&main, size](ViewGraph& graph, ui_qt::TextEditing&) {
    auto clock = std::make_shared<ManualAnimationClock>();
    graph.setClock(clock);
    for (int round = 0; round < 4; ++round) {
      main.runUntilIdle();
      graph.update();
      graph.layout(size);
      clock->advance(1);
    }
  };
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    useDefaultTheme(scheme);
    struct Case {
      const char* name;
      Mode mode;
    };
    for (const Case& c : {Case{"tools", Mode::tools}, Case{"log", Mode::executionLog}, Case{"stats", Mode::toolStats}}) {
      auto model = fixture.model();
      if (c.mode != Mode::tools) model->selectMode(c.mode);
      const std::string golden = std::string(c.name) + (scheme == ColorScheme::light ? "-light.png" : "-dark.png");
      SCOPED_TRACE(golden);
      ui_qt::testing::expectMatchesGolden(
          ui_qt::renderView(AnyView(ToolManagerSettingsView{model}), size, {.colorScheme = scheme, .prepareEditing = settle}),
          goldenFolder / golden);
    }
  }
}

}  // namespace
}  // namespace kivo::plugin_tool_manager
