/*
 * Pins the colour arithmetic and theme colours of the UI foundation to exact values, and ends with
 * how bundle names and versions are read. The pure functions are checked with tables of input and
 * expected result. Theme colours also depend on shared state, the active chrome theme. A test sets
 * that state by holding an ActiveThemeScope for a block, and code outside such a block expects the
 * dark placeholder. Whether a theme object is made before or inside a scope therefore matters,
 * because some colours are fixed at construction and others are read at each call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KivoUI/Foundation/AppBundleInfo.hpp"
#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUITests/ThemeTestSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using test::ActiveThemeScope;
using test::hex;

// The character count picks the layout and the scanned hex value fills it. In "(1F2)" each of
// three digits is doubled, giving 17, 255 and 34. "12G456" still counts as six characters, but
// scanning yields only 0x12, which lands in the lowest byte, blue.
TEST(ColorFromHex, ReadsTheTextByItsLengthAfterTrimming) {
  const struct {
    const char* text;
    // Components are in the order red, green, blue, opacity, so "80FFFFFF" puts 128/255 in the
    // last place.
    Color expected;
  } cases[] = {
      {"#FFF", {1, 1, 1, 1}},
      {"  0A84FF\n", {10.0 / 255, 132.0 / 255, 1, 1}},
      {"#0a84ff", {10.0 / 255, 132.0 / 255, 1, 1}},
      {"80FFFFFF", {1, 1, 1, 128.0 / 255}},  // the alpha pair comes first
      {"FFFFFF80", {1, 1, 128.0 / 255, 1}},
      {"12345", {1.0 / 255, 1.0 / 255, 0, 1.0 / 255}},  // any other length: nearly invisible
      {"", {1.0 / 255, 1.0 / 255, 0, 1.0 / 255}},
      {"GGGGGG", {0, 0, 0, 1}},  // no digit scanned, six characters
      {"GGGGGGGG", {0, 0, 0, 0}},
      {"12G456", {0, 0, 0x12 / 255.0, 1}},  // scanning stops at the first non-digit
      {"#(1F2)#", {17.0 / 255, 1, 34.0 / 255, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(colorFromHex(c.text), c.expected) << c.text;
}

TEST(AdaptiveHexColor, FollowsTheActiveChromeThemeWhenMade) {
  // Holds only while no chrome theme is installed, so a theme left active by another test would
  // fail here.
  EXPECT_EQ(ActiveChromeTheme::current()->identifier(), "__unconfigured__");
  EXPECT_EQ(adaptiveHexColor("FFFFFF", "000000"), hex("000000"));  // the placeholder is dark
  // The light and dark rows pair the kind with the opposite resolved scheme, which shows that an
  // explicit kind wins. Only the system rows follow the resolved scheme.
  const struct {
    ThemeAppearanceKind kind;
    ColorScheme resolved;
    const char* expected;
  } cases[] = {
      {ThemeAppearanceKind::light, ColorScheme::dark, "FFFFFF"},
      {ThemeAppearanceKind::dark, ColorScheme::light, "000000"},
      {ThemeAppearanceKind::system, ColorScheme::light, "FFFFFF"},
      {ThemeAppearanceKind::system, ColorScheme::dark, "000000"},
  };
  for (const auto& c : cases) {
    // The scope lasts for one iteration, so it ends before the next row sets up its own.
    ActiveThemeScope scope(c.kind, c.resolved);
    EXPECT_EQ(adaptiveHexColor("FFFFFF", "000000"), hex(c.expected)) << c.expected;
    // The text is wrapped in a std::string because comparing two const char pointers would compare
    // addresses, not characters.
    EXPECT_EQ(activeChromeColorScheme(), std::string(c.expected) == "000000" ? ColorScheme::dark : ColorScheme::light);
  }
}

// Fixed pairs catch a change to the hash or the palette that would recolour existing names.
// Different texts may share a colour, as the empty text and forty letters do, and a two-byte UTF-8
// character is accepted as well.
TEST(HashColor, PicksTheSamePaletteColourForTheSameBytes) {
  const std::pair<std::string, const char*> cases[] = {
      {"abc", "FFB347"}, {"", "96CEB4"}, {"\xC3\xA9", "FF6B6B"}, {"kivo", "DDA0DD"}, {std::string(40, 'a'), "96CEB4"}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(hashColor(text), hex(expected)) << text;
}

// For a grey the weighted sum equals the component apart from rounding, so 0.5 and 0.51 bracket
// the limit from both sides. Pure green alone already passes it.
TEST(IsLightColor, OnlyALumaAboveOneHalfIsLight) {
  EXPECT_FALSE(isLightColor({0.5, 0.5, 0.5, 1}));  // the weighted sum lands just below 0.5
  EXPECT_TRUE(isLightColor({0.51, 0.51, 0.51, 1}));
  EXPECT_TRUE(isLightColor(hex("FAFAF9")));
  EXPECT_FALSE(isLightColor(hex("1C1917")));
  EXPECT_TRUE(isLightColor({0, 1, 0, 0}));  // opacity plays no part
}

// The ratio is lighter plus 0.05 over darker plus 0.05, so white on black gives 1.05 / 0.05 = 21,
// and swapping the arguments changes nothing. 808080 is 0.502 as a component but 0.2159 as
// luminance, because components are linearised before they are weighted.
TEST(ContrastRatio, FollowsTheRelativeLuminanceOfTheComponents) {
  EXPECT_DOUBLE_EQ(contrastRatio(whiteColor, blackColor), 21);
  EXPECT_DOUBLE_EQ(contrastRatio(blackColor, whiteColor), 21);
  EXPECT_DOUBLE_EQ(contrastRatio(hex("777777"), hex("777777", 0.2)), 1);  // opacity plays no part
  EXPECT_NEAR(contrastRatio(whiteColor, hex("34D399")), 1.92, 0.01);
  EXPECT_NEAR(contrastRatio(whiteColor, hex("767676")), 4.54, 0.01);
  EXPECT_NEAR(relativeLuminance(hex("808080")), 0.2159, 0.0001);
}

TEST(ReadableTextColor, TakesWhiteOrTheDarkTextWhicheverContrastsMore) {
  // White on 34D399 reaches a ratio of only about 1.92, so the dark text wins. On the deeper
  // 5B4FCF the choice turns round.
  EXPECT_EQ(readableTextColor(hex("34D399"), hex("1C1917")), hex("1C1917"));
  EXPECT_EQ(readableTextColor(hex("5B4FCF"), hex("1C1917")), whiteColor);
  EXPECT_EQ(readableTextColor(hex("808080"), hex("FFFFFF")), whiteColor);  // equal: white
}

TEST(HexString, RendersSixDigitsOfRedGreenAndBlue) {
  // NaN compares false with everything, so a plain range clamp can let it through. The last row of
  // the table expects it to print as 00.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<Color, const char*> cases[] = {
      {whiteColor, "FFFFFF"},          {{0.5, 0.5, 0.5, 1}, "808080"},  // 127.5 rounds up
      {clearColor, "000000"},          {hex("0A84FF", 0.3), "0A84FF"},
      {{1.2, -0.1, nan, 1}, "FF0000"},  // clamped, never a digit too many or a minus sign
  };
  // The fallback text is passed each time but none of these colours may produce it, since even
  // out-of-range components have a printable form.
  for (const auto& [color, expected] : cases) EXPECT_EQ(hexString(color, false, "FALLBK"), expected) << expected;
  // The light colour comes first and the dark one second. The flag given to hexString picks
  // between them, without any active theme being consulted.
  const DynamicColor label{hex("1C1C1E"), hex("FFFFFF")};
  EXPECT_EQ(hexString(label, true, "FALLBK"), "FFFFFF");
  EXPECT_EQ(hexString(label, false, "FALLBK"), "1C1C1E");
}

// A UI theme that supplies only what the protocol requires, each colour distinct.
class BareUITheme final : public KivoUITheme {
 public:
  const std::string& id() const override { return id_; }
  // Shares the member behind id(), because both return references and so need a string that
  // outlives the call.
  const std::string& name() const override { return id_; }
  Color primary() const override { return hex("100000"); }
  Color primarySecondary() const override { return hex("200000"); }
  Color textPrimary() const override { return hex("300000"); }
  Color textSecondary() const override { return hex("400000"); }
  Color textTertiary() const override { return hex("500000"); }
  Color textDisabled() const override { return hex("600000"); }
  Color background() const override { return hex("700000"); }
  Color surface() const override { return hex("800000"); }
  Color elevatedSurface() const override { return hex("900000"); }
  Color overlay() const override { return hex("A00000"); }
  // Carries an opacity of its own, so that a derived fill which scales the opacity can be told
  // from one that replaces it.
  Color divider() const override { return hex("B00000", 0.15); }
  Color success() const override { return hex("001000"); }
  Color warning() const override { return hex("002000"); }
  Color error() const override { return hex("003000"); }
  Color info() const override { return hex("004000"); }

 private:
  std::string id_ = "bare";
};

TEST(KivoUITheme, DefaultsAndDerivedFillsReadTheBaseColours) {
  EXPECT_EQ(BareUITheme().darkText(), hex("1C1C1E"));
  // 100000 is dark: white reads on it.
  EXPECT_EQ(BareUITheme().textOnPrimary(), whiteColor);
  const BareUITheme theme;
  // A glow that a theme doesn't supply is its base colour at an opacity of 0.65.
  EXPECT_EQ(theme.successGlow(), hex("001000", 0.65));
  EXPECT_EQ(theme.warningGlow(), hex("002000", 0.65));
  EXPECT_EQ(theme.errorGlow(), hex("003000", 0.65));
  EXPECT_EQ(theme.infoGlow(), hex("004000", 0.65));
  EXPECT_EQ(theme.primaryGradient(), LinearGradient::diagonal({hex("100000"), hex("200000")}));
  EXPECT_EQ(theme.backgroundGradient(), LinearGradient::diagonal({hex("700000"), hex("900000")}));
  EXPECT_EQ(theme.accentGradient(), LinearGradient::diagonal({hex("100000"), hex("200000"), hex("004000")}));
  EXPECT_EQ(theme.horizontalAccentGradient(),
            (LinearGradient{{hex("004000"), hex("100000")}, UnitPoint::leading(), UnitPoint::trailing()}));
  // Three stops, starting clear, with the divider colour in the middle. Its opacity is scaled,
  // 0.15 × 0.55 = 0.0825, rather than set to 0.55.
  const auto fading = theme.fadingDividerGradient();
  ASSERT_EQ(fading.colors.size(), 3u);
  EXPECT_DOUBLE_EQ(fading.colors[1].opacity, 0.15 * 0.55);
  EXPECT_EQ(fading.colors[0], clearColor);
  EXPECT_EQ(theme.glowAccent(), hex("100000"));
  EXPECT_EQ(theme.emphasisText(), hex("300000"));
  EXPECT_EQ(theme.hoverFill(), hex("300000", 0.08));
  EXPECT_EQ(theme.selectionFill(), hex("100000", 0.14));

  // Most entries are a base colour at a new opacity. The strong divider multiplies instead, 0.15 ×
  // 0.9 = 0.135, while the plain divider keeps its 0.15.
  const std::pair<Color, Color> fills[] = {
      {theme.textSecondaryFill8(), hex("400000", 0.08)},
      {theme.textSecondaryFill10(), hex("400000", 0.1)},
      {theme.primaryFill10(), hex("100000", 0.1)},
      {theme.textSecondaryFill14(), hex("400000", 0.14)},
      {theme.dividerStrong(), hex("B00000", 0.15 * 0.9)},
      {theme.textSecondaryFill5(), hex("400000", 0.05)},
      {theme.primaryFill12(), hex("100000", 0.12)},
      {theme.surfaceColor(), hex("800000")},
      {theme.dividerColor(), hex("B00000", 0.15)},
      {theme.primaryFill32(), hex("100000", 0.32)},
      {theme.elevatedSurfaceStrong(), hex("900000", 0.96)},
      {theme.textSecondaryFill6(), hex("400000", 0.06)},
      {theme.backgroundColor(), hex("700000")},
      {theme.primaryFill55(), hex("100000", 0.55)},
  };
  for (const auto& [actual, expected] : fills) EXPECT_EQ(actual, expected);
}

TEST(KivoDefaultTheme, KeepsTheColoursOfTheAppearanceItWasMadeUnder) {
  // Built before any scope exists, so it takes the dark colours of the placeholder. The later
  // checks reuse this object to show that it doesn't change with the active theme.
  const KivoDefaultTheme underPlaceholder;
  EXPECT_EQ(underPlaceholder.id(), "kivo-default");
  EXPECT_EQ(underPlaceholder.name(), "Kivo Default");
  EXPECT_EQ(underPlaceholder.primary(), hex("34D399"));
  EXPECT_EQ(underPlaceholder.background(), hex("1C1C1A"));
  EXPECT_EQ(underPlaceholder.divider(), hex("FFFFFF", 0.15));
  {
    ActiveThemeScope light(ThemeAppearanceKind::light);
    const KivoDefaultTheme theme;
    EXPECT_EQ(theme.primary(), hex("059669"));
    EXPECT_EQ(theme.surface(), hex("FFFFFF"));
    EXPECT_EQ(theme.divider(), hex("E7E5E4", 0.15));
    EXPECT_EQ(theme.textDisabled(), hex("BDBDBD"));
    // The selection fill is still derived from the primary colour, here the light one, while the
    // glows below have values of their own.
    EXPECT_EQ(theme.selectionFill(), hex("059669", 0.14));
    // Made earlier, under the dark placeholder: still dark.
    EXPECT_EQ(underPlaceholder.primary(), hex("34D399"));
    // The same in both appearances, and stored rather than derived.
    EXPECT_EQ(theme.textTertiary(), underPlaceholder.textTertiary());
    EXPECT_EQ(theme.successGlow(), hex("7CFFB5"));
    EXPECT_EQ(theme.infoGlow(), underPlaceholder.infoGlow());
    EXPECT_EQ(theme.glowAccent(), hex("10B981"));
    EXPECT_EQ(underPlaceholder.glowAccent(), hex("10B981"));
  }
  // Opened after the light scope's block has closed, so the two never overlap. The theme made next
  // sees a system appearance that resolves to dark.
  ActiveThemeScope systemDark(ThemeAppearanceKind::system, ColorScheme::dark);
  EXPECT_EQ(KivoDefaultTheme().info(), hex("38BDF8"));
}

TEST(KivoFallbackChromeTheme, FixesItsIconColourAndFollowsTheAppearanceForTheRest) {
  // Made under the dark placeholder and then queried again under the light scope, which separates
  // the colour stored at construction from those looked up at each call.
  const KivoFallbackChromeTheme underDark;
  EXPECT_EQ(underDark.identifier(), "kivo-fallback");
  EXPECT_EQ(underDark.displayName(), "Kivo Fallback");
  EXPECT_EQ(underDark.compactName(), "Kivo");
  EXPECT_EQ(underDark.description(), "Built-in fallback theme for recovery when theme plugins are unavailable.");
  EXPECT_EQ(underDark.iconName(), "circle.hexagonpath.fill");
  EXPECT_EQ(underDark.appearanceKind(), ThemeAppearanceKind::system);
  EXPECT_EQ(underDark.iconColor(), hex("0A84FF"));
  EXPECT_EQ(underDark.windowBackground(), hex("000000"));
  EXPECT_EQ(underDark.panelBackground(), hex("1C1C1E"));
  EXPECT_EQ(underDark.textPrimary(), hex("FFFFFF"));

  ActiveThemeScope light(ThemeAppearanceKind::light);
  EXPECT_EQ(underDark.iconColor(), hex("0A84FF"));
  // A second object made under the light scope gets the light icon colour, so the first one's
  // 0A84FF comes from the time of its construction.
  EXPECT_EQ(KivoFallbackChromeTheme().iconColor(), hex("007AFF"));
  EXPECT_EQ(underDark.windowBackground(), hex("F2F2F7"));
  EXPECT_EQ(underDark.panelBackground(), hex("FFFFFF"));
  EXPECT_EQ(underDark.textPrimary(), hex("1C1C1E"));
  EXPECT_EQ(underDark.textTertiary(), hex("98989E"));
  EXPECT_EQ(underDark.divider(), hex("98989E", 0.18));
  EXPECT_EQ(underDark.textSecondary(), hex("6B6B7B", 0.85));
  EXPECT_EQ(underDark.textOnAccent(), whiteColor);
  // The active hover fill uses the current light accent, 007AFF, although this object's icon
  // colour is still the dark 0A84FF.
  EXPECT_EQ(underDark.hoverBackground(true), hex("007AFF", 0.14));
  EXPECT_EQ(underDark.hoverBackground(false), hex("1C1C1E", 0.08));
  EXPECT_EQ(underDark.glowColors().intense, hex("5856D6", 0.35));
  // An identifier other than the theme's own comes back unchanged.
  EXPECT_EQ(underDark.resolvedThemeId("xcode-dark"), "xcode-dark");
}

TEST(AppBundleInfo, TakesOnlyTextValuesWithTheirFallbacks) {
  using platform::defaults::DefaultsDictionary;
  // The name 3 is a number, not text, so the display name is used. For the same reason the version
  // 45 becomes no value, and a missing identifier becomes the placeholder.
  const AppBundleInfo numberName(std::nullopt, DefaultsDictionary{{"CFBundleName", 3},
                                                                  {"CFBundleDisplayName", "Kivo"},
                                                                  {"CFBundleShortVersionString", "2.3.1"},
                                                                  {"CFBundleVersion", 45}});
  EXPECT_EQ(numberName,
            AppBundleInfo("Kivo", "2.3.1", std::nullopt, AppBundleInfo::placeholderBundleIdentifier, std::nullopt));
  // An empty name is still text, so it is kept and no fallback applies.
  const AppBundleInfo empty("com.vorlane.Kivo",
                            DefaultsDictionary{{"CFBundleName", ""}, {"CFBundleGetInfoString", "Kivo 2"}});
  EXPECT_EQ(empty, AppBundleInfo("", std::nullopt, std::nullopt, "com.vorlane.Kivo", "Kivo 2"));
  // With neither name present the last resort is "App".
  EXPECT_EQ(AppBundleInfo(std::nullopt, {}).name, "App");
}

}  // namespace
}  // namespace kivo::kivo_ui
