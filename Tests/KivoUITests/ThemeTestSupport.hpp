/*
 * Lets a test run under a chrome theme and system colour scheme it chooses, and prints colours
 * readably when a comparison fails. Both settings are global: a scope object swaps them when it is
 * built and restores them when it is destroyed, so a test keeps it as a local variable for as long
 * as the theme should apply. The theme it installs by default is a small one whose colour groups
 * can be replaced one at a time.
 */
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"

namespace kivo::provider_theme {
// Colours in failure messages.
inline void PrintTo(const ThemeColor& color, std::ostream* out) {
  *out << "rgba(" << color.red * 255 << ", " << color.green * 255 << ", " << color.blue * 255 << ", " << color.opacity
       << ")";
}
}  // namespace kivo::provider_theme

namespace kivo::kivo_ui::test {

// A chrome theme of a chosen appearance and colour groups; everything else takes the defaults.
class TestChromeTheme final : public StoredIdentityChromeTheme {
 public:
  // The nine default colours all differ, so a test that compares one of them can tell a mixed-up
  // slot or group from the right one. The appearance has no default, because each test has to
  // choose it.
  explicit TestChromeTheme(ThemeAppearanceKind kind,
                           ChromeThemes::AccentColors accent = {colorFromHex("112233"), colorFromHex("445566"),
                                                                colorFromHex("778899")},
                           ChromeThemes::AtmosphereColors atmosphere = {colorFromHex("010203"), colorFromHex("040506"),
                                                                        colorFromHex("070809")},
                           ChromeThemes::GlowColors glow = {colorFromHex("A00000"), colorFromHex("00A000"),
                                                            colorFromHex("0000A0")})
      : StoredIdentityChromeTheme({"test-theme", "Test", "Test", "A theme of the tests", "circle", whiteColor, kind}),
        accent_(accent),
        atmosphere_(atmosphere),
        glow_(glow) {}

  ChromeThemes::AccentColors accentColors() const override { return accent_; }
  ChromeThemes::AtmosphereColors atmosphereColors() const override { return atmosphere_; }
  ChromeThemes::GlowColors glowColors() const override { return glow_; }

 private:
  ChromeThemes::AccentColors accent_;
  ChromeThemes::AtmosphereColors atmosphere_;
  ChromeThemes::GlowColors glow_;
};

// Makes a theme the active chrome theme and sets the resolved system scheme for one test, then
// puts the previous ones back.
class ActiveThemeScope {
 public:
  // Delegates to the constructor below, so saving and restoring exist in one place. The scheme
  // stays light unless given, even for a dark theme.
  explicit ActiveThemeScope(ThemeAppearanceKind kind, ColorScheme resolved = ColorScheme::light)
      : ActiveThemeScope(std::make_shared<TestChromeTheme>(kind), resolved) {}
  // The initialisers read the old theme and scheme before the body sets the new ones. Setting
  // first would save the test's own values and leak them into later tests.
  ActiveThemeScope(ChromeThemePtr theme, ColorScheme resolved = ColorScheme::light)
      : previousTheme_(ActiveChromeTheme::current()), previousScheme_(ResolvedSystemColorScheme::current()) {
    ActiveChromeTheme::setCurrent(std::move(theme));
    ResolvedSystemColorScheme::setCurrent(resolved);
  }
  ~ActiveThemeScope() {
    ActiveChromeTheme::setCurrent(previousTheme_);
    ResolvedSystemColorScheme::setCurrent(previousScheme_);
  }
  // A copy would restore the saved values a second time, possibly after another scope had set its
  // own. Nested scopes work because locals are destroyed in reverse order.
  ActiveThemeScope(const ActiveThemeScope&) = delete;
  ActiveThemeScope& operator=(const ActiveThemeScope&) = delete;

 private:
  ChromeThemePtr previousTheme_;
  ColorScheme previousScheme_;
};

inline Color hex(const char* text, double opacity = 1) { return colorFromHex(text).withOpacity(opacity); }

}  // namespace kivo::kivo_ui::test
