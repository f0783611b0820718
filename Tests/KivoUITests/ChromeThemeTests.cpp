/*
 * Checks the chrome theme side of theming: the process-wide active theme, the defaults a chrome
 * theme computes from its own colours, and the adapter that presents a chrome theme as a UI theme.
 * Values flow from the accent, atmosphere and glow colours through the computed defaults into the
 * adapter, while some of them also depend on the active theme and the resolved system scheme. Both
 * of those are shared by the tests, so a theme is applied within a scope that puts the former one
 * back. Several tests count on finding the placeholder active.
 */
#include <gtest/gtest.h>

#include "KivoUI/Foundation/ChromeToUIThemeAdapter.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUITests/ThemeTestSupport.hpp"
#include "Platform/Defaults/PersistentDomain.hpp"
#include "Platform/Defaults/UserDefaults.hpp"

namespace kivo::kivo_ui {
namespace {

using test::ActiveThemeScope;
using test::hex;
using test::TestChromeTheme;

TEST(ActiveChromeTheme, HoldsThePlaceholderUntilAThemeIsApplied) {
  // Kept for the rest of the test, because the scope below has to bring back this very object and
  // the last expectation compares the pointers.
  const auto placeholder = ActiveChromeTheme::current();
  EXPECT_EQ(placeholder->identifier(), "__unconfigured__");
  EXPECT_EQ(placeholder->displayName(), "");
  EXPECT_EQ(placeholder->iconName(), "circle.dashed");
  EXPECT_EQ(placeholder->iconColor(), clearColor);
  EXPECT_EQ(placeholder->appearanceKind(), ThemeAppearanceKind::dark);
  const ChromeThemes::AccentColors clearAccent{clearColor, clearColor, clearColor};
  EXPECT_EQ(ChromeThemes::Colors::accent(), clearAccent);
  EXPECT_EQ(ChromeThemes::Colors::atmosphere(), (ChromeThemes::AtmosphereColors{clearColor, clearColor, clearColor}));
  EXPECT_EQ(ChromeThemes::Colors::glow(), (ChromeThemes::GlowColors{clearColor, clearColor, clearColor}));
  // It paints nothing but its (default) text.
  EXPECT_EQ(placeholder->windowBackground(), clearColor);
  EXPECT_EQ(placeholder->textPrimary(), hex("FFFFFF"));
  // The placeholder is itself of the dark kind, so the dark value 0.55 holds although the resolved
  // system scheme is light. The scheme matters once a theme of the system kind is active.
  EXPECT_EQ(DesignTokens::Shadow::innerOpacity(), 0.55);
  EXPECT_EQ(ResolvedSystemColorScheme::current(), ColorScheme::light);

  // Never made active, so its accent colours can come back only through the argument, while the
  // calls without one still read the placeholder.
  const TestChromeTheme other(ThemeAppearanceKind::light);
  EXPECT_EQ(ChromeThemes::Colors::accent(&other), other.accentColors());  // a given theme wins
  auto applied = std::make_shared<const TestChromeTheme>(ThemeAppearanceKind::system);
  {
    ActiveThemeScope scope(placeholder);
    ChromeThemes::setCurrent(applied);
    EXPECT_EQ(ActiveChromeTheme::current(), applied);
    EXPECT_EQ(ChromeThemes::Colors::accent(), applied->accentColors());
    EXPECT_EQ(ChromeThemes::Gradients::accentSweep(), applied->accentSweepGradient());
    ResolvedSystemColorScheme::setCurrent(ColorScheme::dark);
    EXPECT_EQ(DesignTokens::Shadow::innerOpacity(), 0.55);  // follows the resolved scheme of a system theme
    ResolvedSystemColorScheme::setCurrent(ColorScheme::light);
    EXPECT_EQ(DesignTokens::Shadow::innerOpacity(), 0.2);
    // After this call the applied theme must still be there, so readers of the active theme do not
    // get a null pointer from it.
    ActiveChromeTheme::setCurrent(nullptr);  // ignored
    EXPECT_EQ(ChromeThemes::current(), applied);
  }
  EXPECT_EQ(ActiveChromeTheme::current(), placeholder);
}

TEST(KivoAppChromeTheme, DefaultsAreComputedFromTheThemesOwnAnswers) {
  // The theme under test is passed around directly and is not the active one. The scope makes a
  // light theme active as well, since default colours can depend on the active theme and the dark
  // placeholder would otherwise be in force.
  ActiveThemeScope light(ThemeAppearanceKind::light);
  const TestChromeTheme theme(ThemeAppearanceKind::light);
  const auto accent = theme.accentColors();
  const auto atmosphere = theme.atmosphereColors();
  const auto glow = theme.glowColors();
  EXPECT_EQ(theme.panelBackground(), atmosphere.medium);
  EXPECT_EQ(theme.sidebarBackground(), atmosphere.medium);
  EXPECT_EQ(theme.windowBackground(), atmosphere.deep);
  EXPECT_EQ(theme.selectionBackground(), accent.primary.withOpacity(0.22));
  EXPECT_EQ(theme.textPrimary(), hex("1C1C1E"));
  EXPECT_EQ(theme.textOnAccent(), theme.textPrimary());
  EXPECT_EQ(theme.titleText(), theme.textPrimary());
  EXPECT_EQ(theme.emphasisText(), theme.textPrimary());
  EXPECT_EQ(theme.textSecondary(), hex("6B6B7B", 0.72));
  EXPECT_EQ(theme.textTertiary(), hex("98989E", 0.48));
  // Opacities multiply: the tertiary text colour already has 0.48, and the divider takes 0.18 of
  // that, which leaves 0.0864.
  EXPECT_EQ(theme.divider(), hex("98989E", 0.48 * 0.18));
  EXPECT_EQ(theme.hoverBackground(true), accent.primary.withOpacity(0.14));
  EXPECT_EQ(theme.hoverBackground(false), hex("1C1C1E", 0.08));
  EXPECT_EQ(theme.resolvedThemeId("any"), "any");
  // The sweep is made of the atmosphere and the radial gradient of the glows, whatever the names say.
  EXPECT_EQ(theme.accentSweepGradient(), LinearGradient::diagonal({atmosphere.deep, atmosphere.medium, atmosphere.light,
                                                                   atmosphere.medium, atmosphere.deep}));
  EXPECT_EQ(theme.atmosphereRadialGradient(),
            (RadialGradient{{glow.intense, glow.medium, glow.subtle, clearColor}, UnitPoint::center(), 0, 250}));
  EXPECT_EQ(theme.sheenGradient(), LinearGradient::diagonal({clearColor, hex("FFFFFF", 0.15), clearColor}));

  // Scaling the opacity of a clear colour leaves it clear, 0 times 0.14 being 0, so a theme
  // without an accent shows no selected hover fill.
  const TestChromeTheme clearAccent(ThemeAppearanceKind::dark, {clearColor, clearColor, clearColor});
  EXPECT_EQ(clearAccent.hoverBackground(true), clearColor);
}

TEST(KivoAppChromeTheme, BackgroundDecorationPlacesTwoCirclesByTheContainersSize) {
  const TestChromeTheme theme(ThemeAppearanceKind::dark);
  const auto glow = theme.glowColors();
  const auto decoration = theme.backgroundDecoration({1000, 800});
  // An assertion that stops the test, because the lines below index both layers.
  ASSERT_EQ(decoration.layers.size(), 2u);
  // The position is half the container less 200 on each axis, so 1000 by 800 gives 300 and 200.
  // The second circle is placed at the full size instead, 1000 and 800.
  EXPECT_EQ(decoration.layers[0],
            (DecorationCircle{theme.atmosphereRadialGradient(), 600, 120, {500 - 200, 400 - 200}}));
  EXPECT_EQ(decoration.layers[1],
            (DecorationCircle{
                {{glow.intense, glow.medium, clearColor}, UnitPoint::center(), 0, 250}, 500, 120, {1000, 800}}));
}

TEST(KivoAppChromeTheme, AppearanceQueries) {
  const TestChromeTheme dark(ThemeAppearanceKind::dark);
  const TestChromeTheme light(ThemeAppearanceKind::light);
  const TestChromeTheme system(ThemeAppearanceKind::system);
  EXPECT_TRUE(dark.isDarkAppearance());
  // A system theme is not dark by kind, whatever the desktop is set to. The preference further
  // down is the query that looks up the interface style.
  EXPECT_FALSE(system.isDarkAppearance());
  EXPECT_TRUE(system.followsSystemAppearance());
  EXPECT_FALSE(light.followsSystemAppearance());
  EXPECT_TRUE(dark.prefersDarkAppearance());
  EXPECT_FALSE(light.prefersDarkAppearance());

  // This test has no fixture to tidy up, so it removes the key itself at the end. The expectations
  // in between do not stop the test when they fail, so the removal is still reached.
  platform::defaults::UserDefaults global(platform::defaults::globalDomain);
  EXPECT_FALSE(system.prefersDarkAppearance());  // no interface style anywhere
  global.set("AppleInterfaceStyle", "DARK");
  EXPECT_TRUE(system.prefersDarkAppearance());
  global.set("AppleInterfaceStyle", "Light");
  EXPECT_FALSE(system.prefersDarkAppearance());
  global.removeObject("AppleInterfaceStyle");
}

TEST(ChromeToUIThemeAdapter, AroundThePlaceholderPaintsClearButTheStatusColours) {
  const ChromeToUIThemeAdapter adapter(ActiveChromeTheme::current());
  EXPECT_EQ(adapter.id(), "__unconfigured__");
  EXPECT_EQ(adapter.name(), "");
  EXPECT_EQ(adapter.primary(), clearColor);
  EXPECT_EQ(adapter.background(), clearColor);
  EXPECT_EQ(adapter.selectionFill(), clearColor);
  // The status colours are fixed in the adapter and do not come from the wrapped theme, which is
  // why they stay visible here. Their glows are the same colour at 0.65 opacity.
  EXPECT_EQ(adapter.success(), hex("30D158"));
  EXPECT_EQ(adapter.successGlow(), hex("30D158", 0.65));
  EXPECT_EQ(adapter.preferredColorScheme(), ColorScheme::dark);
}

TEST(ChromeToUIThemeAdapter, MapsEveryRequirementOntoTheChromeTheme) {
  ActiveThemeScope light(ThemeAppearanceKind::light);
  // A theme of the system kind, so that the preferred scheme at the end can be seen to change with
  // the resolved system scheme while the adapter and its theme stay the same.
  const auto chrome = std::make_shared<const TestChromeTheme>(ThemeAppearanceKind::system);
  const ChromeToUIThemeAdapter adapter(chrome);
  const auto accent = chrome->accentColors();
  const auto atmosphere = chrome->atmosphereColors();
  EXPECT_EQ(adapter.id(), "test-theme");
  EXPECT_EQ(adapter.primary(), accent.primary);
  EXPECT_EQ(adapter.primarySecondary(), accent.secondary);
  EXPECT_EQ(adapter.info(), accent.tertiary);
  EXPECT_EQ(adapter.infoGlow(), accent.tertiary.withOpacity(0.65));
  EXPECT_EQ(adapter.glowAccent(), accent.primary);
  EXPECT_EQ(adapter.textPrimary(), chrome->textPrimary());
  EXPECT_EQ(adapter.textSecondary(), chrome->textSecondary());
  // The 0.7 is applied on top of the opacity the tertiary text already has, so disabled text comes
  // out fainter than tertiary text.
  EXPECT_EQ(adapter.textDisabled(), chrome->textTertiary().withOpacity(0.7));
  EXPECT_EQ(adapter.background(), atmosphere.deep);
  EXPECT_EQ(adapter.surface(), atmosphere.medium);
  EXPECT_EQ(adapter.elevatedSurface(), atmosphere.light);
  EXPECT_EQ(adapter.overlay(), atmosphere.medium.withOpacity(0.85));
  EXPECT_EQ(adapter.divider(), chrome->divider());
  EXPECT_EQ(adapter.warning(), hex("FF9F0A"));
  EXPECT_EQ(adapter.errorGlow(), hex("FF453A", 0.65));
  EXPECT_EQ(adapter.emphasisText(), chrome->emphasisText());
  EXPECT_EQ(adapter.hoverFill(), chrome->hoverBackground(false));
  EXPECT_EQ(adapter.selectionFill(), chrome->hoverBackground(true));
  // Keeps the two checks above meaningful: if both fills were equal, an adapter that swapped the
  // selected and unselected hover would pass as well.
  EXPECT_NE(adapter.hoverFill(), adapter.selectionFill());
  EXPECT_EQ(adapter.backgroundGradient(), LinearGradient::diagonal({atmosphere.deep, atmosphere.light}));
  EXPECT_EQ(adapter.horizontalAccentGradient().colors, (std::vector<Color>{accent.tertiary, accent.primary}));
  EXPECT_EQ(adapter.fadingDividerGradient().colors[1], chrome->divider().withOpacity(0.55));
  EXPECT_EQ(adapter.preferredColorScheme(), ColorScheme::light);
  ResolvedSystemColorScheme::setCurrent(ColorScheme::dark);
  EXPECT_EQ(adapter.preferredColorScheme(), ColorScheme::dark);
}

TEST(ChromeToUIThemeAdapter, ReadsTheChromeThemeAnewOnEveryAccess) {
  // One adapter serves for both halves of the test. Its first read has to come before the scope,
  // while the dark placeholder is active; the same object then gives the light colours, so a
  // colour stored at construction or on first access would fail.
  const ChromeToUIThemeAdapter adapter(std::make_shared<const KivoFallbackChromeTheme>());
  EXPECT_EQ(adapter.primary(), hex("0A84FF"));  // under the dark placeholder
  ActiveThemeScope light(ThemeAppearanceKind::light);
  EXPECT_EQ(adapter.primary(), hex("007AFF"));
  EXPECT_EQ(adapter.background(), hex("F2F2F7"));
}

}  // namespace
}  // namespace kivo::kivo_ui
