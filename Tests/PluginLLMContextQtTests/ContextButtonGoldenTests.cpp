// The faces of the context button as the Qt back end paints them, in light and dark: no window
// known, an estimate well within the budget, one past 90 % of it (red), and compactions (the
// warning colour with the dot and the count).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <memory>
#include <vector>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "KivoUIQtTests/GoldenImage.hpp"
#include "KivoUIQtTests/QtTestSupport.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginLLMContext/ContextToolbarView.hpp"

namespace kivo {
namespace {

using llm_context_fitting::ContextWindowUsageSnapshot;
using plugin_llm_context::ContextButtonFace;
using plugin_llm_context::ContextButtonLabel;

const std::filesystem::path goldenFolder =
    std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "PluginLLMContextQtTests" / "Golden";

// The faces stacked on the theme's surface, as the chat toolbar strip shows them.
struct Faces {
  std::vector<ContextButtonFace> faces;
  ui_core::AnyView body(ui_core::ViewContext& context) const {
    std::vector<ui_core::AnyView> rows;
    for (const auto& face : faces) rows.emplace_back(face);
    return ui_core::VStack(std::move(rows), {.alignment = ui_core::HorizontalAlignment::leading, .spacing = 8})
        .padding(10)
        .frame(ui_core::FlexibleFrame{.maxWidth = ui_core::infinity, .maxHeight = ui_core::infinity,
                                      .alignment = ui_core::Alignment::topLeading()})
        .background(ui_core::ColorView(kivo_ui::observeTheme(context).wrappedValue()->surface()));
  }
};

ContextButtonFace face(std::optional<ContextWindowUsageSnapshot> usage, std::size_t compactions) {
  return {ContextButtonLabel::make(usage, compactions), compactions};
}

TEST(ContextButtonGolden, MatchesItsImagesInLightAndDark) {
  ui_qt::testing::ensureApplication();
  platform::async::ScopedMainActor main;
  const ContextWindowUsageSnapshot within{200000, 200000, 150000, 12345, false};
  const ContextWindowUsageSnapshot full{200000, 200000, 150000, 140000, false};
  const ContextWindowUsageSnapshot fallback{std::nullopt, 32000, 20000, 5000, true};
  const Faces faces{{face(std::nullopt, 0), face(within, 0), face(full, 0), face(fallback, 3)}};
  for (const auto scheme : {ui_core::ColorScheme::light, ui_core::ColorScheme::dark}) {
    const bool dark = scheme == ui_core::ColorScheme::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
    kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
    kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
    const QImage image = ui_qt::renderView(ui_core::AnyView(faces), {160, 120}, {.scale = 2, .colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(image, goldenFolder / (dark ? "context-button-dark.png" : "context-button-light.png"));
  }
}

}  // namespace
}  // namespace kivo
