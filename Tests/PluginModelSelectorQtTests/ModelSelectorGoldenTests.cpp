// The model button and its open popover as the Qt back end paints them, in light and dark, with a
// provider and a model named in Chinese.

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <limits>

#include "KivoUI/ActiveChromeTheme.hpp"
#include "KivoUI/KivoDefaultTheme.hpp"
#include "KivoUI/KivoFallbackChromeTheme.hpp"
#include "KivoUI/KivoUIThemeStore.hpp"
#include "KivoUI/ContentViewSupport.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "KivoUIQtTests/GoldenImage.hpp"
#include "KivoUIQtTests/QtTestSupport.hpp"
#include "ModelSelectorQtScene.hpp"
#include "PluginModelSelector/ActionBarButton.hpp"
#include "PluginModelSelector/PopoverContent.hpp"

namespace {

using namespace kivo;
using namespace kivo::plugin_model_selector;
using namespace kivo::ui_core;

const std::filesystem::path goldenFolder = std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "PluginModelSelectorQtTests" / "Golden";

class ModelSelectorGolden : public selector_test::SelectorQtTest {
 protected:
  void inScheme(ColorScheme scheme) {
    kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
    kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
    kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
  }
};

// A view on the theme's background, as the chat column shows its bar.
struct OnBackground {
  AnyView content;
  AnyView body(ViewContext& context) const {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    return content.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})
        .background(ColorView(kivo_ui::observeTheme(context).wrappedValue()->background()));
  }
};

// The button where the action bar puts it, at the foot of the canvas, its popover open above it.
AnyView openPopoverScene(const std::shared_ptr<ModelSelectorViewModel>& model) {
  AnyView button = Button(AnyView(ActionBarButtonLabel{model->currentSelectionTitle(), true}), [] {})
                       .popover(Binding<bool>::constant(true), AnyView(PopoverContent{model, Binding<bool>::constant(true)}), Edge::top);
  return AnyView(OnBackground{VStack({Spacer(), HStack({std::move(button), Spacer()}).padding(EdgeInsets{6, 10, 6, 10})}, {.spacing = 0})});
}

TEST_F(ModelSelectorGolden, TheButtonAndItsOpenPopoverMatchTheirImagesInLightAndDark) {
  ui_qt::testing::ensureApplication();
  const auto model = selector();
  main.runUntilIdle();
  ASSERT_EQ(model->currentSelectionTitle(), "智谱清言 · glm-4-长文本");
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const bool dark = scheme == ColorScheme::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    inScheme(scheme);
    const std::string suffix = dark ? "-dark.png" : "-light.png";
    const QImage button = ui_qt::renderView(AnyView(OnBackground{AnyView(ActionBarButton{model}).padding(8)}), {260, 44}, {.scale = 2, .colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(button, goldenFolder / ("button" + suffix));
    const QImage popover = ui_qt::renderView(openPopoverScene(model), {830, 700}, {.scale = 1, .colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(popover, goldenFolder / ("popover" + suffix));
  }
}

}  // namespace
