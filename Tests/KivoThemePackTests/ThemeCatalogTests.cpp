/*
 * Checks the theme catalogue's records and the colours that two layers derive from them. A
 * catalogue theme and a colour scheme go into KivoPaletteChromeTheme, which picks one column of
 * the palette, and ChromeToUIThemeAdapter then turns that chrome theme into the roles used by the
 * view library. The expected values are literal hex colours, so an edit to a palette entry, an
 * opacity or the order of the catalogue shows up here. The contrast test runs over a service
 * filled by registerBuiltInThemes; the others build their themes straight from the catalogue.
 */
#include <gtest/gtest.h>

#include <set>

#include "../Support/TestEnvironment.hpp"
#include "KivoThemePack/KivoPaletteChromeTheme.hpp"
#include "KivoThemePack/KivoThemeCatalog.hpp"
#include "KivoThemePack/KivoThemeRegistration.hpp"
#include "KivoUI/Foundation/ChromeToUIThemeAdapter.hpp"
#include "KivoUI/Foundation/HexColor.hpp"
#include "ProviderTheme/BuiltinThemes.hpp"
#include "ProviderTheme/DefaultThemeProviding.hpp"

namespace kivo::kivo_theme_pack {
namespace {

using provider_theme::ColorScheme;
using provider_theme::ThemeAppearanceKind;
using provider_theme::ThemeColor;
using provider_theme::ThemeHexPair;

// Pins the size, the order and the mix of kinds together, so adding or moving a theme means
// updating the counts here and the position checked at the end.
TEST(ThemeCatalogTests, ThirtyOneThemesInSortOrder) {
  const auto all = KivoThemeCatalog::all();
  ASSERT_EQ(all.size(), 31u);
  std::set<std::string> ids;
  std::map<ThemeAppearanceKind, int> kinds;
  for (std::size_t index = 0; index < all.size(); ++index) {
    ids.insert(all[index].id);
    // Sort orders leave steps of ten: index 0 has 1000, index 1 has 1010 and the last, index 30,
    // has 1300.
    EXPECT_EQ(all[index].sortOrder, 1000 + 10 * static_cast<std::int64_t>(index));
    ++kinds[all[index].appearanceKind];
  }
  // A set drops duplicates, so 31 entries for 31 themes proves that no two share an id.
  EXPECT_EQ(ids.size(), 31u);
  EXPECT_EQ(kinds[ThemeAppearanceKind::dark], 15);
  EXPECT_EQ(kinds[ThemeAppearanceKind::light], 3);
  // The three kinds add up to the whole catalogue: 15 + 3 + 13 = 31.
  EXPECT_EQ(kinds[ThemeAppearanceKind::system], 13);

  EXPECT_EQ(all.front().id, "kivo");
  EXPECT_EQ(all.front().displayName, "Kivo");
  EXPECT_EQ(all.front().compactName, "Kivo");
  EXPECT_EQ(all.front().appearanceKind, ThemeAppearanceKind::system);
  EXPECT_EQ(all.back().id, "everforest");
  // Two separate calls must give equal lists, so the result does not depend on an earlier call.
  EXPECT_EQ(KivoThemeCatalog::all(), all);
  // The single-theme accessor and the list must agree on the whole record, not just on the id.
  EXPECT_EQ(KivoThemeCatalog::nightOwl(), all[28]);
}

TEST(ThemeCatalogTests, RecordsCarryTheTablesValues) {
  const auto midnight = KivoThemeCatalog::midnight();
  // No resource folder beside the test program: the English keys stand.
  EXPECT_EQ(midnight.displayName, "Midnight Blue");
  EXPECT_EQ(midnight.compactName, "Midnight");
  EXPECT_EQ(midnight.description, "Deep midnight blue, mysterious and serene");
  // The first value of a pair is the light column and the second the dark one; the light scheme
  // test further down reads F5F5FA from this same pair.
  EXPECT_EQ(midnight.palette.backgroundDeep, ThemeHexPair("F5F5FA", "050510"));
  EXPECT_EQ(midnight.iconName, KivoThemeCatalog::dracula().iconName);
  EXPECT_EQ(KivoThemeCatalog::vscodeAuto().iconName, KivoThemeCatalog::vscodeLight().iconName);

  const auto rosePine = KivoThemeCatalog::rosePine();
  // The accented letter is compared byte for byte, so this source file and the catalogue must use
  // the same encoding for it.
  EXPECT_EQ(rosePine.displayName, "Rosé Pine");
  EXPECT_EQ(rosePine.description, "Rosé Pine · muted rose and iris on deep midnight, elegant and soft");
  EXPECT_EQ(KivoThemeCatalog::everforest().palette.textTertiary, ThemeHexPair("9DA9A0", "7A8478"));
  EXPECT_EQ(KivoThemeCatalog::catppuccinLatte().appearanceKind, ThemeAppearanceKind::light);
}

// Builds an expected colour from six hex digits; the opacity is set separately because the hex
// text carries none.
ThemeColor hex(const char* text, double opacity = 1) { return ThemeHexPair::colorFromHex(text).withOpacity(opacity); }

// Runs one theme through both schemes to show that each role switches column, while the identifier
// and the kind stay the same.
TEST(PaletteChromeThemeTests, AnswersTheKivoThemeForEachScheme) {
  const KivoPaletteChromeTheme dark(KivoThemeCatalog::kivo(), ColorScheme::dark);
  EXPECT_EQ(dark.windowBackground(), hex("1C1C1A"));
  EXPECT_EQ(dark.panelBackground(), hex("262624"));
  EXPECT_EQ(dark.sidebarBackground(), hex("262624"));
  EXPECT_EQ(dark.textPrimary(), hex("FAFAF9"));
  EXPECT_EQ(dark.selectionBackground(), hex("34D399", 0.22));
  // With true the hover fill is the accent at 0.14; with false it is the primary text colour at
  // 0.08, so it darkens a light theme and lightens a dark one.
  EXPECT_EQ(dark.hoverBackground(true), hex("34D399", 0.14));
  EXPECT_EQ(dark.hoverBackground(false), hex("FAFAF9", 0.08));
  // The kind comes from the theme and not from the scheme it was resolved for, so it stays system
  // here.
  EXPECT_EQ(dark.appearanceKind(), ThemeAppearanceKind::system);

  const KivoPaletteChromeTheme light(KivoThemeCatalog::kivo(), ColorScheme::light);
  EXPECT_EQ(light.windowBackground(), hex("FAFAF9"));
  EXPECT_EQ(light.panelBackground(), hex("FFFFFF"));
  EXPECT_EQ(light.textPrimary(), hex("1C1917"));
  EXPECT_EQ(light.selectionBackground(), hex("059669", 0.22));
  EXPECT_EQ(light.hoverBackground(false), hex("1C1917", 0.08));
  EXPECT_EQ(light.appearanceKind(), ThemeAppearanceKind::system);
  EXPECT_EQ(light.identifier(), dark.identifier());
  EXPECT_EQ(light.divider(), hex("A8A29E", 0.18));
  EXPECT_EQ(light.glowColors().intense, hex("0EA5E9", 0.7));
  EXPECT_EQ(light.atmosphereColors().light, hex("E7E5E4"));
  // The accent is 059669 here. White on it reaches about 3.8:1 and 1C1917 about 4.6:1, so the dark
  // text wins, and in the light scheme that is also the primary text.
  EXPECT_EQ(light.textOnAccent(), light.textPrimary());
  EXPECT_EQ(light.titleText(), light.textPrimary());
  EXPECT_EQ(light.emphasisText(), light.textPrimary());
}

// Text on a theme's accent fill (primary buttons, selected segments and tabs) takes white or the
// theme's dark text, whichever reads better: at least 4.5:1 wherever either reaches it, and never
// worse than white or the palette's light-appearance text would.
TEST(PaletteChromeThemeTests, TextOnTheAccentOfEveryRegisteredThemeReadsAtLeastAsWellAsWhiteOrItsDarkText) {
  // The service starts with the builtin themes and keeps its files in a temporary folder made for
  // this test.
  provider_theme::DefaultThemeProviding service(test::makeTempDirectory("accent-themes"), provider_theme::BuiltinThemes::all(),
                                                "themes");
  // With no id list, the whole catalogue is registered.
  registerBuiltInThemes(service, std::nullopt);
  const auto themes = service.themes();
  // The 31 catalogue themes and those the service started with make 34. The check stops the test
  // early, because a shorter list would let the loop pass without covering everything.
  ASSERT_EQ(themes.size(), 34u);
  int belowWhite = 0;
  for (const auto& theme : themes) {
    // A system theme is shown in both schemes and is checked in both; a dark or light theme is
    // checked in its own scheme only. The catalogue alone gives 15 + 3 + 2 × 13 = 44 combinations.
    std::vector<ColorScheme> schemes{ColorScheme::light, ColorScheme::dark};
    if (theme.appearanceKind == ThemeAppearanceKind::dark) schemes = {ColorScheme::dark};
    if (theme.appearanceKind == ThemeAppearanceKind::light) schemes = {ColorScheme::light};
    for (const auto scheme : schemes) {
      SCOPED_TRACE(theme.id + (scheme == ColorScheme::dark ? " dark" : " light"));
      const kivo_ui::ChromeToUIThemeAdapter ui(std::make_shared<const KivoPaletteChromeTheme>(theme, scheme));
      const ThemeColor fill = ui.primary();
      const double reached = kivo_ui::contrastRatio(ui.textOnPrimary(), fill);
      const double white = kivo_ui::contrastRatio(kivo_ui::whiteColor, fill);
      // The light column is read even in the dark scheme, since it normally holds the dark text
      // that competes with white on the fill.
      const double lightText = kivo_ui::contrastRatio(theme.palette.textPrimary.color(ColorScheme::light), fill);
      EXPECT_GE(reached, white);
      EXPECT_GE(reached, lightText);
      // On some mid-tone fills neither candidate may reach 4.5:1, so the fixed limit is asked for
      // only where one of them does.
      if (std::max(white, lightText) >= 4.5) {
        EXPECT_GE(reached, 4.5);
      }
      // Counts combinations of theme and scheme, so a system theme can add two.
      if (white < 4.5) ++belowWhite;
    }
  }
  // The rule matters for many of them: white alone stays below 4.5:1 there.
  EXPECT_GT(belowWhite, 20);
}

TEST(PaletteChromeThemeTests, TheKivoThemeDrawsDarkTextOnItsAccentAndTheDarkestPaletteColourServesAllDarkThemes) {
  const kivo_ui::ChromeToUIThemeAdapter dark(std::make_shared<const KivoPaletteChromeTheme>(KivoThemeCatalog::kivo(), ColorScheme::dark));
  EXPECT_EQ(dark.textOnPrimary(), hex("1C1917"));  // white on 34D399 would be 1.9:1
  // The actual ratio is about 9.1:1; the limit leaves a little room below it.
  EXPECT_GT(kivo_ui::contrastRatio(dark.textOnPrimary(), dark.primary()), 8.5);
  // Nord's text is light in both appearances: its dark background stands in.
  EXPECT_EQ(paletteDarkText(KivoThemeCatalog::nord().palette), hex("2E3440"));
  // Void's white text on 6366F1 is 4.47:1, its black background 4.64:1.
  const kivo_ui::ChromeToUIThemeAdapter voidTheme(std::make_shared<const KivoPaletteChromeTheme>(KivoThemeCatalog::voidTheme(), ColorScheme::dark));
  EXPECT_EQ(voidTheme.textOnPrimary(), hex("020205"));
  const kivo_ui::ChromeToUIThemeAdapter midnight(std::make_shared<const KivoPaletteChromeTheme>(KivoThemeCatalog::midnight(), ColorScheme::dark));
  // Dark text is no fixed choice: on this accent white stays.
  EXPECT_EQ(midnight.textOnPrimary(), kivo_ui::whiteColor);
}

// The scheme passed in decides the column even when the theme's own kind is dark, so the kind must
// not override it.
TEST(PaletteChromeThemeTests, ADarkThemeUnderTheLightSchemeShowsItsLightColumn) {
  const KivoPaletteChromeTheme chrome(KivoThemeCatalog::midnight(), ColorScheme::light);
  EXPECT_EQ(chrome.windowBackground(), hex("F5F5FA"));
  EXPECT_EQ(chrome.accentColors().tertiary, hex("00B4D8"));
  EXPECT_EQ(chrome.resolvedThemeId(""), "");
  // An id the chrome theme does not know comes back unchanged instead of being replaced by its own
  // id.
  EXPECT_EQ(chrome.resolvedThemeId("no-such-theme"), "no-such-theme");
}

TEST(PaletteChromeThemeTests, ServesTheViewLibraryAsAChromeTheme) {
  const auto chrome = std::make_shared<const KivoPaletteChromeTheme>(KivoThemeCatalog::kivo(), ColorScheme::dark);
  // The editor palette derives from the palette: medium background, accent selection.
  const auto palette = chrome->editorSyntaxPalette(ColorScheme::dark);
  EXPECT_EQ(palette.backgroundHex, "262624");
  // The editor palette holds plain hex text, so the accent appears here without the opacity that
  // the chrome selection colour has.
  EXPECT_EQ(palette.selectionHex, "34D399");
  EXPECT_EQ(palette.text.colorHex, "FAFAF9");
  // The sweep starts from the window background colour, not from the accent.
  EXPECT_EQ(chrome->accentSweepGradient().colors.front(), hex("1C1C1A"));

  const kivo_ui::ChromeToUIThemeAdapter ui(chrome);
  EXPECT_EQ(ui.id(), "kivo");
  EXPECT_EQ(ui.primary(), hex("34D399"));
  EXPECT_EQ(ui.surface(), hex("262624"));
  // The view library's selection uses the accent at 0.14, the same as the chrome theme's
  // hoverBackground(true), and not the 0.22 of selectionBackground.
  EXPECT_EQ(ui.selectionFill(), hex("34D399", 0.14));
}

}  // namespace
}  // namespace kivo::kivo_theme_pack
