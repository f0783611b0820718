// What the ACP settings page, its setup sheet and the step pictures draw, against golden images in
// the light and dark default theme.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "../KivoUIQtTests/GoldenImage.hpp"
#include "../KivoUIQtTests/QtTestSupport.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "PluginACP/ACPGuideIllustrations.hpp"
#include "PluginACP/ACPSettingsView.hpp"

namespace kivo::plugin_acp {
namespace {

using namespace ui_core;

// Taken from the source folder fixed at compile time, so the golden images are found whatever
// folder the tests are run from.
const std::filesystem::path goldenFolder = std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "PluginACPTests" / "Golden";

// Replaces the chrome theme, colour scheme and theme store for the whole process and returns the
// theme the store then gives. Nothing puts the earlier values back, so a test calls this again for
// each scheme it draws.
kivo_ui::UIThemePtr useDefaultTheme(ColorScheme scheme) {
  kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
  kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
  kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
  return kivo_ui::KivoUIThemeStore::shared()->theme();
}

const char* suffix(ColorScheme scheme) { return scheme == ColorScheme::dark ? "dark" : "light"; }

// A fixed program location, so the pictures do not depend on the build folder.
std::filesystem::path installedProgram() { return "/usr/lib/kivo/kivo-preview"; }

TEST(ACPSettingsImages, ThePageMatchesItsGoldenImages) {
  ui_qt::testing::ensureApplication();
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    platform::async::ScopedMainActor main;
    useDefaultTheme(scheme);
    // The scheme goes to the renderer as well as to the theme store, so that the theme's colours
    // and the view's own colour scheme agree.
    const QImage image = ui_qt::renderView(AnyView(ACPSettingsView(installedProgram)), {720, 640}, {.colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(image, goldenFolder / (std::string("acp-page-") + suffix(scheme) + ".png"));
  }
}

// Each step of each guide's sheet, reached through its Next button.
TEST(ACPSettingsImages, EverySheetStepMatchesItsGoldenImage) {
  ui_qt::testing::ensureApplication();
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const auto guides = acpAppGuides(acpExecutablePath(installedProgram()));
    for (const auto& guide : guides) {
      // Starts with an empty view because the sheet's background needs the theme, which is set
      // once `rendered` exists.
      ui_qt::testing::Rendered rendered(AnyView(), {ACPGuideSetupSheetView::width, ACPGuideSetupSheetView::height});
      const auto theme = useDefaultTheme(scheme);
      rendered.graph.setRoot(AnyView(ACPGuideSetupSheetView{guide, [] {}}).background(Rectangle(theme->background())));
      // The root is set once per guide, so the sheet keeps its own step between rounds. `step`
      // only bounds the loop and names the picture, counting from 1 there: step 0 of Zed in dark
      // is acp-sheet-zed-1-dark.png.
      for (std::size_t step = 0; step < guide.steps.size(); ++step) {
        rendered.graph.update();
        rendered.graph.layout(rendered.size);
        const std::string name = "acp-sheet-" + guide.id + "-" + std::to_string(step + 1) + "-" + suffix(scheme) + ".png";
        SCOPED_TRACE(name);
        ui_qt::testing::expectMatchesGolden(rendered.image(), goldenFolder / name);
        const auto* next = rendered.graph.findByIdentifier("acp.sheet.next");
        if (!next) break;
        std::function<const AccessibilityElement*(const AccessibilityElement&)> find =
            [&](const AccessibilityElement& e) -> const AccessibilityElement* {
          if (e.canPress && e.label == "Next") return &e;
          for (const auto& child : e.children)
            if (const auto* found = find(child)) return found;
          return nullptr;
        };
        // Kept in a local because `button` points into it.
        const auto tree = rendered.graph.accessibilityTree();
        const auto* button = find(tree);
        ASSERT_TRUE(button);
        rendered.graph.activate(button->node);
        // Runs what the press queued before the next round updates and lays out the graph.
        rendered.main.runUntilIdle();
      }
    }
  }
}

}  // namespace
}  // namespace kivo::plugin_acp
