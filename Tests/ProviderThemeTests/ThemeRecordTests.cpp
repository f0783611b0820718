#include <gtest/gtest.h>

#include "ProviderTheme/KivoTheme.hpp"

namespace kivo::provider_theme {
namespace {

struct HexCase {
  const char* text;
  ThemeColor expected;
};

TEST(ThemeHexPairTests, ReadsHexTextWithItsQuirks) {
  const HexCase cases[] = {
      {"FF0000", {1, 0, 0, 1}},
      {"#FF0000", {1, 0, 0, 1}},
      {" ff0000\n", {1, 0, 0, 1}},
      {"80FF0000", {1, 0, 0, 128.0 / 255.0}},
      {"#80FF0000", {1, 0, 0, 128.0 / 255.0}},
      // No three-digit shorthand: FFF is the number 0xFFF.
      {"FFF", {0, 15.0 / 255.0, 1, 1}},
      // Only one "#" goes; the second stops the scan before any digit.
      {"##FF0000", {0, 0, 0, 1}},
      {"12ZZZZ", {0, 0, 18.0 / 255.0, 1}},
      {"ZZZZZZZZ", {0, 0, 0, 0}},
      {"ZZZZZZZ", {0, 0, 0, 1}},
      // Eight characters with the prefix: the opacity byte of the number read is 0.
      {"0x00FF00", {0, 1, 0, 0}},
      // Digits past eight shift the number; the colour takes its lowest four bytes.
      {"1122334455", {0x33 / 255.0, 0x44 / 255.0, 0x55 / 255.0, 1}},
      {"", {0, 0, 0, 1}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.text);
    const auto color = ThemeHexPair::colorFromHex(testCase.text);
    EXPECT_DOUBLE_EQ(color.red, testCase.expected.red);
    EXPECT_DOUBLE_EQ(color.green, testCase.expected.green);
    EXPECT_DOUBLE_EQ(color.blue, testCase.expected.blue);
    EXPECT_DOUBLE_EQ(color.opacity, testCase.expected.opacity);
  }
}

TEST(ThemeHexPairTests, ChoosesTheTextOfTheScheme) {
  const ThemeHexPair pair("FFFFFF", "000000");
  EXPECT_EQ(pair.color(ColorScheme::light), (ThemeColor{1, 1, 1, 1}));
  EXPECT_EQ(pair.color(ColorScheme::dark), (ThemeColor{0, 0, 0, 1}));
  // Without an application the appearance is light.
  EXPECT_EQ(pair.color(), pair.color(ColorScheme::light));

  const ThemeHexPair both("123456");
  EXPECT_EQ(both.color(ColorScheme::light), both.color(ColorScheme::dark));
}

KivoThemePalette paletteOf(const char* hex) {
  const ThemeHexPair p(hex);
  return {p, p, p, p, p, p, p, p, p};
}

TEST(KivoThemeTests, CompactNameFallsBackAndEveryFieldCountsForEquality) {
  const KivoTheme plain("a", 1, "Name", std::nullopt, "", "", ThemeHexPair("000000"), ThemeAppearanceKind::dark,
                        paletteOf("000000"));
  EXPECT_EQ(plain.compactName, "Name");

  KivoTheme other = plain;
  EXPECT_EQ(other, plain);
  other.palette.textTertiary = ThemeHexPair("000001");
  EXPECT_NE(other, plain);
}

TEST(ThemeAppearanceKindTests, ReadsOnlyTheExactRawValues) {
  EXPECT_EQ(themeAppearanceKindFromString("system"), ThemeAppearanceKind::system);
  EXPECT_EQ(themeAppearanceKindFromString("dark"), ThemeAppearanceKind::dark);
  EXPECT_EQ(themeAppearanceKindFromString("Dark"), std::nullopt);
  EXPECT_EQ(themeAppearanceKindFromString(""), std::nullopt);
}

}  // namespace
}  // namespace kivo::provider_theme
