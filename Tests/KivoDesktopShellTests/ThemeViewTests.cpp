// The theme view over a real theme service and the process's theme registry: the colour scheme it
// gives its content, the registry following the service's selection while it is on screen, and a
// service without a selected theme leaving the registry alone. Last in the binary: it applies a
// catalog to the process-wide registry.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "../KivoUICoreTests/ViewTestSupport.hpp"
#include "KivoDesktopShell/HostThemeView.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "ProviderTheme/BuiltinThemes.hpp"
#include "ProviderTheme/DefaultThemeProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kivo_desktop {
namespace {

using ui_core::ColorScheme;

// Records the colour scheme it is drawn in.
struct SchemeProbe {
  std::shared_ptr<std::optional<ColorScheme>> seen;
  ui_core::AnyView body(ui_core::ViewContext& context) const {
    *seen = context.environment().colorScheme;
    return ui_core::Text("content");
  }
};

std::shared_ptr<provider_theme::DefaultThemeProviding> themeService(std::vector<provider_theme::KivoTheme> themes) {
  return std::make_shared<provider_theme::DefaultThemeProviding>(test::makeTempDirectory("themes"), std::move(themes), "themes");
}

TEST(ThemeView, TheContentTakesTheSelectedThemesSchemeAndTheRegistryFollowsTheSelection) {
  const auto service = themeService(provider_theme::BuiltinThemes::all());
  service->select("kivo-dark");
  auto seen = std::make_shared<std::optional<ColorScheme>>();
  ui_core::EnvironmentValues light;
  light.colorScheme = ColorScheme::light;
  ui_core::testing::GraphHarness view(ui_core::AnyView(HostThemeView{service, ui_core::AnyView(SchemeProbe{seen})}), {400, 300},
                                      light);
  view.refresh();
  EXPECT_EQ(*seen, ColorScheme::dark);
  const auto registry = kivo_ui::KivoUIThemeRegistry::shared();
  EXPECT_EQ(registry->selectedThemeId(), "kivo-dark") << "synchronized as it appeared";

  service->select("kivo-light");
  view.refresh();
  EXPECT_EQ(*seen, ColorScheme::light);
  EXPECT_EQ(registry->selectedThemeId(), "kivo-light");
  EXPECT_EQ(kivo_ui::ActiveChromeTheme::current()->identifier(), "kivo-light");
}

TEST(ThemeView, WithoutASelectedThemeTheRegistryIsLeftAloneAndTheResolvedSchemeHolds) {
  const auto registry = kivo_ui::KivoUIThemeRegistry::shared();
  const auto before = registry->selectedThemeId();
  const auto service = themeService({});
  auto seen = std::make_shared<std::optional<ColorScheme>>();
  ui_core::testing::GraphHarness view(ui_core::AnyView(HostThemeView{service, ui_core::AnyView(SchemeProbe{seen})}), {400, 300});
  view.refresh();
  EXPECT_EQ(*seen, kivo_ui::ResolvedSystemColorScheme::current());
  EXPECT_EQ(registry->selectedThemeId(), before);
}

}  // namespace
}  // namespace kivo::kivo_desktop
