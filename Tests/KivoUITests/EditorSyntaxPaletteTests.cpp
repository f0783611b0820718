/*
 * Checks the colour tables of the syntax palette presets, the value semantics of a palette, and
 * the ways one is derived from a chrome theme. The tests run from fixed data to derived data:
 * preset names and tables, equality and hash, derivation from six plain colours, then derivation
 * through a test theme and the fallback theme. The expected hex values and alphas are written out
 * as literals, so changing a colour in a table or a derivation constant means changing it here as
 * well.
 */
#include <gtest/gtest.h>

#include <functional>

#include "KivoUI/Foundation/EditorSyntaxPalette.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUITests/ThemeTestSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using Preset = EditorSyntaxPalettePreset;
using test::ActiveThemeScope;
using test::hex;
using test::TestChromeTheme;

TEST(EditorSyntaxPalettePreset, RawValuesAreTheExactCaseNames) {
  const auto& all = allEditorSyntaxPalettePresets();
  // A fatal assertion, because front() and back() below are undefined on an empty container.
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all.front(), Preset::xcodeDark);
  EXPECT_EQ(all.back(), Preset::skyLight);
  // Each name must parse back to its own preset, so two presets sharing a name would fail here.
  for (const Preset preset : all) EXPECT_EQ(editorSyntaxPalettePresetFromString(toString(preset)), preset);
  EXPECT_EQ(toString(Preset::githubDark), "githubDark");
  // Parsing matches the whole string, with no case folding or trimming: a capital K or one
  // trailing space is enough to give nullopt.
  for (const char* text : {"KivoDark", "", "solarized", "kivoDark "})
    EXPECT_EQ(editorSyntaxPalettePresetFromString(text), std::nullopt) << text;
}

TEST(EditorSyntaxPalette, PresetsCarryTheirTables) {
  for (const Preset preset : allEditorSyntaxPalettePresets()) {
    const auto palette = EditorSyntaxPalette::preset(preset);
    EXPECT_EQ(palette.characters, palette.strings) << toString(preset);
    // vscodeDark alone has a caret of its own colour.
    EXPECT_EQ(palette.insertionPointHex == palette.text.colorHex, preset != Preset::vscodeDark) << toString(preset);
  }
  // Two presets may share one table, so equal palettes do not identify the preset they came from.
  EXPECT_EQ(EditorSyntaxPalette::preset(Preset::kivoDark), EditorSyntaxPalette::preset(Preset::xcodeDark));
  EXPECT_EQ(EditorSyntaxPalette::standard(true), EditorSyntaxPalette::preset(Preset::xcodeDark));
  EXPECT_EQ(EditorSyntaxPalette::standard(false), EditorSyntaxPalette::preset(Preset::kivoLight));

  const auto dracula = EditorSyntaxPalette::preset(Preset::dracula);
  EXPECT_EQ(dracula.keywords, EditorSyntaxTextStyle("FF79C6"));
  EXPECT_EQ(dracula.selectionAlpha, 0.65);
  EXPECT_EQ(dracula.lineHighlightHex, "313341");
  const auto vscodeDark = EditorSyntaxPalette::preset(Preset::vscodeDark);
  EXPECT_EQ(vscodeDark.insertionPointHex, "AEAFAD");
  EXPECT_EQ(vscodeDark.values.colorHex, "CE9178");
  const auto skyLight = EditorSyntaxPalette::preset(Preset::skyLight);
  EXPECT_EQ(skyLight.comments.colorHex, "64748B");
  EXPECT_EQ(skyLight.attributes.colorHex, "0369A1");
  EXPECT_EQ(EditorSyntaxPalette::preset(Preset::oneDark).variables.colorHex, "E06C75");
  // The plain presets' styles are built from a hex alone, which leaves bold and italic off.
  EXPECT_FALSE(skyLight.keywords.bold || skyLight.keywords.italic);
}

TEST(EditorSyntaxPalette, EqualityAndHashCoverEveryField) {
  const std::hash<EditorSyntaxPalette> hash;
  auto palette = EditorSyntaxPalette::standard(true);
  auto other = palette;
  EXPECT_EQ(hash(palette), hash(other));
  // Works only while 0.61 differs from the alpha of the standard dark palette.
  other.selectionAlpha = 0.61;
  EXPECT_NE(palette, other);
  EXPECT_NE(hash(palette), hash(other));
  // Starting again from the original leaves the italic flag as the sole difference, so the alpha
  // cannot mask a field left out of the comparison.
  other = palette;
  other.comments.italic = true;
  EXPECT_NE(palette, other);
  EXPECT_NE(hash(palette), hash(other));

  // 0.0 and -0.0 compare equal but differ in their bits. Equal palettes must hash alike, so the
  // hash cannot be taken from the raw bits of the alpha.
  palette.selectionAlpha = 0.0;
  other = palette;
  other.selectionAlpha = -0.0;
  EXPECT_EQ(palette, other);
  EXPECT_EQ(hash(palette), hash(other));
}

TEST(EditorSyntaxPalette, DerivedFromSixColoursAndADarkFlag) {
  // The six inputs are all different, so a swapped pair shows up in the result. The fourth,
  // 0A0A0A, for example, becomes the selection colour and also the strings and characters.
  const auto dark = EditorSyntaxPalette::derived("B0B0B0", "A1A1A1", "C0C0C0", "0A0A0A", "5E5E5E", "3D3D3D", true);
  // The extra parentheses keep the macro from splitting the braced value at its commas.
  EXPECT_EQ(dark, (EditorSyntaxPalette{
                      EditorSyntaxTextStyle("C0C0C0"), "C0C0C0", EditorSyntaxTextStyle("4B5563"), "B0B0B0", "A1A1A1",
                      "0A0A0A", 0.45, EditorSyntaxTextStyle("5E5E5E"), EditorSyntaxTextStyle("3D3D3D"),
                      EditorSyntaxTextStyle("0A0A0A"), EditorSyntaxTextStyle("3D3D3D"), EditorSyntaxTextStyle("C0C0C0"),
                      EditorSyntaxTextStyle("3D3D3D"), EditorSyntaxTextStyle("0A0A0A"), EditorSyntaxTextStyle("5E5E5E"),
                      EditorSyntaxTextStyle("5E5E5E"), EditorSyntaxTextStyle("6272A4")}));
  // Same colours with the flag off: only constants should move, such as the alpha from 0.45 to 0.4
  // and the comments from 6272A4 to 6B7885.
  const auto light = EditorSyntaxPalette::derived("B0B0B0", "A1A1A1", "C0C0C0", "0A0A0A", "5E5E5E", "3D3D3D", false);
  EXPECT_EQ(light.invisibles.colorHex, "B3B3B8");
  EXPECT_EQ(light.selectionAlpha, 0.4);
  EXPECT_EQ(light.strings.colorHex, "0A0A0A");
  EXPECT_EQ(light.characters.colorHex, "0A0A0A");
  EXPECT_EQ(light.comments.colorHex, "6B7885");
}

TEST(EditorSyntaxPalette, DerivedFromAChromeThemeForEachScheme) {
  const TestChromeTheme system(ThemeAppearanceKind::system);
  const auto dark = system.editorSyntaxPalette(ColorScheme::dark);
  EXPECT_EQ(dark.selectionAlpha, 0.45);
  EXPECT_EQ(dark.backgroundHex, "040506");     // atmosphere medium
  EXPECT_EQ(dark.lineHighlightHex, "070809");  // atmosphere light
  EXPECT_EQ(dark.selectionHex, "112233");
  EXPECT_EQ(dark.keywords.colorHex, "445566");
  EXPECT_EQ(dark.commands.colorHex, "778899");
  EXPECT_EQ(dark.text.colorHex, "FFFFFF");  // the default text under the dark placeholder
  const auto light = system.editorSyntaxPalette(ColorScheme::light);
  EXPECT_EQ(light.selectionAlpha, 0.4);
  EXPECT_EQ(light.lineHighlightHex, "010203");  // atmosphere deep

  // A fixed appearance decides over the scheme asked for.
  const TestChromeTheme fixedLight(ThemeAppearanceKind::light);
  // 0.4 is the light alpha; following the dark request would give 0.45.
  EXPECT_EQ(fixedLight.editorSyntaxPalette(ColorScheme::dark).selectionAlpha, 0.4);

  // Clear renders as black; the fallback hex serves only colours that cannot be rendered.
  const TestChromeTheme clearAccent(ThemeAppearanceKind::dark, {clearColor, clearColor, clearColor});
  EXPECT_EQ(clearAccent.derivedEditorSyntaxPalette(ColorScheme::dark).selectionHex, "000000");
  // This test installs no theme of its own, so the result depends on which theme is current when
  // it runs.
  EXPECT_EQ(ActiveChromeTheme::current()->editorSyntaxPalette(ColorScheme::dark).backgroundHex, "000000");
}

TEST(EditorSyntaxPalette, TheFallbackThemesPalettes) {
  // Must be in place before the palettes are read, since the fallback theme's colours resolve
  // against the active theme.
  ActiveThemeScope light(ThemeAppearanceKind::light);
  const KivoFallbackChromeTheme fallback;
  const auto forLight = fallback.editorSyntaxPalette(ColorScheme::light);
  EXPECT_EQ(forLight.selectionAlpha, 0.4);
  EXPECT_EQ(forLight.invisibles.colorHex, "B3B3B8");
  EXPECT_EQ(forLight.comments.colorHex, "6B7885");
  EXPECT_EQ(forLight.strings.colorHex, forLight.selectionHex);
  EXPECT_EQ(forLight.selectionHex, "007AFF");
  EXPECT_EQ(forLight.lineHighlightHex, "F2F2F7");
  const auto forDark = fallback.editorSyntaxPalette(ColorScheme::dark);
  EXPECT_EQ(forDark.selectionAlpha, 0.45);
  EXPECT_EQ(forDark.invisibles.colorHex, "4B5563");
  EXPECT_EQ(forDark.comments.colorHex, "6272A4");
  EXPECT_EQ(forDark.strings, forDark.keywords);
  // Colours resolve by the active (light) theme while the constants follow the scheme asked for.
  EXPECT_EQ(forDark.text.colorHex, "1C1C1E");
  // The light request gave F2F2F7, so the scheme still picks which shade is used for the line
  // highlight, even though that shade is resolved by the light theme.
  EXPECT_EQ(forDark.lineHighlightHex, "E5E5EA");
}

// Vector equality compares order too, so returning light before dark for a system theme would
// fail.
TEST(EditorSyntaxPaletteSchemes, ASystemThemeNeedsDarkThenLight) {
  EXPECT_EQ(EditorSyntaxPaletteSchemes::colorSchemes(ThemeAppearanceKind::dark), std::vector{ColorScheme::dark});
  EXPECT_EQ(EditorSyntaxPaletteSchemes::colorSchemes(ThemeAppearanceKind::light), std::vector{ColorScheme::light});
  EXPECT_EQ(EditorSyntaxPaletteSchemes::colorSchemes(ThemeAppearanceKind::system),
            (std::vector{ColorScheme::dark, ColorScheme::light}));
}

}  // namespace
}  // namespace kivo::kivo_ui
