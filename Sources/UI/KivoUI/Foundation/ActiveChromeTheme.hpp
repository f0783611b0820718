#pragma once

#include <memory>
#include <string>

#include "KivoUI/Foundation/KivoAppChromeTheme.hpp"

namespace kivo::kivo_ui {

using ChromeThemePtr = std::shared_ptr<const KivoAppChromeTheme>;

// The chrome theme in force for the whole process, which the colour functions consult. It holds
// an UnconfiguredChromeTheme from first use until a theme is applied; the theme registry and the
// desktop host replace it as a whole. Nothing observes it. Reads see the last assignment from any
// thread.
struct ActiveChromeTheme {
  ActiveChromeTheme() = delete;

  static ChromeThemePtr current();
  // A null theme is ignored.
  static void setCurrent(ChromeThemePtr theme);
};

// The colour scheme in force for themes that follow the system: light until set. The theme
// registry sets it whenever it applies a chrome theme. Nothing observes it.
struct ResolvedSystemColorScheme {
  ResolvedSystemColorScheme() = delete;

  static ColorScheme current();
  static void setCurrent(ColorScheme scheme);
};

// The scheme an appearance stands for: dark, light, or for one that follows the system the resolved
// system colour scheme of the moment.
ColorScheme resolvedColorScheme(ThemeAppearanceKind kind);

// The placeholder that is active before any theme is applied: identifier "__unconfigured__", empty
// names, the symbol "circle.dashed", a clear icon and the dark appearance. Its three colour groups
// are clear, so it paints nothing; only its text colours (the defaults) show.
class UnconfiguredChromeTheme final : public StoredIdentityChromeTheme {
 public:
  UnconfiguredChromeTheme()
      : StoredIdentityChromeTheme(
            {"__unconfigured__", "", "", "", "circle.dashed", clearColor, ThemeAppearanceKind::dark}) {}

  ChromeThemes::AccentColors accentColors() const override { return {clearColor, clearColor, clearColor}; }
  ChromeThemes::AtmosphereColors atmosphereColors() const override { return {clearColor, clearColor, clearColor}; }
  ChromeThemes::GlowColors glowColors() const override { return {clearColor, clearColor, clearColor}; }
};

// Accessors that read the active chrome theme afresh at every call.
namespace ChromeThemes {

// The same slot as ActiveChromeTheme.
inline ChromeThemePtr current() { return ActiveChromeTheme::current(); }
inline void setCurrent(ChromeThemePtr theme) { ActiveChromeTheme::setCurrent(std::move(theme)); }

namespace Colors {
// The colour group of `theme`, or of the active theme when none is given.
AccentColors accent(const KivoAppChromeTheme* theme = nullptr);
AtmosphereColors atmosphere(const KivoAppChromeTheme* theme = nullptr);
GlowColors glow(const KivoAppChromeTheme* theme = nullptr);
}  // namespace Colors

namespace Gradients {
LinearGradient sheen();
LinearGradient accentSweep();
RadialGradient atmosphereRadial();
}  // namespace Gradients

namespace Effects {
inline constexpr double glowRadius = 12;
inline constexpr double glowOpacity = 0.3;
}  // namespace Effects

}  // namespace ChromeThemes

}  // namespace kivo::kivo_ui
