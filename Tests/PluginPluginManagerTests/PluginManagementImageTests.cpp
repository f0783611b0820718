// What the plugin manager page draws, against golden images in the light and dark default theme,
// without motion (the about page's cards are then there from the first frame).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../KivoUIQtTests/GoldenImage.hpp"
#include "../KivoUIQtTests/QtTestSupport.hpp"
#include "FakePluginKernel.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "PluginPluginManager/PluginManagementViews.hpp"

namespace kivo::plugin_plugin_manager {
namespace {

using namespace ui_core;
using kernel_core::PluginEnablePolicy;
using kernel_core::PluginStage;

// Built from the source directory set at compile time, so the images are found whatever directory
// the test is started from.
const std::filesystem::path goldenFolder = std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "PluginPluginManagerTests" / "Golden";

// Draws the same ten plugins once in each colour scheme. They are chosen to show different
// categories, a title in Chinese, a missing description and a preview stage.
TEST(PluginManagerImages, ThePageMatchesItsGoldenImages) {
  ui_qt::testing::ensureApplication();
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    platform::async::ScopedMainActor main;
    // The theme and the resolved scheme are process-wide, so each pass sets them again before the
    // view is made. Otherwise the dark pass would draw with the light scheme.
    kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
    kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
    kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());

    auto kernel = std::make_shared<testing::FakeCapability>();
    // Names and categories are matched by position and the loop reads ten of each, so a new sample
    // needs an entry in both and a higher limit.
    const char* names[] = {"Terminal", "Web Fetch", "Web Search", "Word documents", "Plan storage",
                           "Conversation titles", "Local models", "终端主题", "Toasts", "Ask the user"};
    const PluginCategory categories[] = {PluginCategory::feature, PluginCategory::integration, PluginCategory::integration,
                                         PluginCategory::feature, PluginCategory::chat, PluginCategory::chat, PluginCategory::llm,
                                         PluginCategory::design, PluginCategory::system, PluginCategory::chat};
    for (int i = 0; i < 10; ++i) {
      const std::string id = "com.vorlane.kivo.plugin.sample-" + std::to_string(i);
      // Samples 0, 3, 6 and 9 are disabled by default and the other six enabled. Sample 4 has no
      // description and sample 6 is a preview.
      kernel->list.push_back(testing::plugin(id, i % 3 ? PluginEnablePolicy::enabledByDefault : PluginEnablePolicy::disabledByDefault,
                                             categories[i], names[i], i == 4 ? "" : std::string("Sample plugin number ") + std::to_string(i),
                                             i == 6 ? PluginStage::preview : PluginStage::stable));
      // Uses the same test as the policy above, so each plugin is drawn in its default state.
      if (i % 3) kernel->enabled.insert(id);
    }
    auto model = std::make_shared<PluginManagementViewModel>(kernel, std::make_shared<testing::NoDocs>());
    // Loads the plugins into the model before drawing, since the image is taken once and would not
    // show a later update.
    model->refresh();
    // The scheme passed here must match the resolved one set above. Size and motion are fixed as
    // well, because a change in either would alter the image.
    const QImage image = ui_qt::renderView(AnyView(PluginManagementView{model}).disableAnimations(true), {1000, 680}, {.colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(
        image, goldenFolder / (std::string("plugin-manager-") + (scheme == ColorScheme::dark ? "dark" : "light") + ".png"));
  }
}

}  // namespace
}  // namespace kivo::plugin_plugin_manager
