/*
 * Supplies the default answers of a chrome theme, computed from the theme's own virtual colour
 * groups, so overriding one group also changes the gradients, hover colour and decoration built on
 * it. Nothing is cached: each call asks again. The text colours take their light or dark variant
 * from the active chrome theme, while prefersDarkAppearance goes by this object's own appearance
 * kind.
 */
#include "KivoUI/Foundation/KivoAppChromeTheme.hpp"

#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"

namespace kivo::kivo_ui {

LinearGradient KivoAppChromeTheme::accentSweepGradient() const {
  const auto atmosphere = atmosphereColors();
  return LinearGradient::diagonal(
      {atmosphere.deep, atmosphere.medium, atmosphere.light, atmosphere.medium, atmosphere.deep});
}

RadialGradient KivoAppChromeTheme::atmosphereRadialGradient() const {
  const auto glow = glowColors();
  // The last stop is clear, so the glow fades out instead of ending in a visible rim.
  return {{glow.intense, glow.medium, glow.subtle, clearColor}, UnitPoint::center(), 0, 250};
}

LinearGradient KivoAppChromeTheme::sheenGradient() const {
  return LinearGradient::diagonal({clearColor, whiteColor.withOpacity(0.15), clearColor});
}

Color KivoAppChromeTheme::textPrimary() const { return adaptiveHexColor("1C1C1E", "FFFFFF"); }

Color KivoAppChromeTheme::darkText() const { return colorFromHex("1C1C1E"); }

Color KivoAppChromeTheme::textSecondary() const { return adaptiveHexColor("6B6B7B", "EBEBF5").withOpacity(0.72); }

Color KivoAppChromeTheme::textTertiary() const { return adaptiveHexColor("98989E", "EBEBF5").withOpacity(0.48); }

Color KivoAppChromeTheme::hoverBackground(bool isActive) const {
  return isActive ? accentColors().primary.withOpacity(0.14) : textPrimary().withOpacity(0.08);
}

// For a 1000 by 800 container the first circle is centred at (300, 200) and the second at (1000,
// 800). A side under 400 points puts the first centre at a negative coordinate.
BackgroundDecoration KivoAppChromeTheme::backgroundDecoration(Size container) const {
  DecorationCircle atmosphere{
      atmosphereRadialGradient(), 600, 120, {container.width / 2 - 200, container.height / 2 - 200}};
  // Each stop reads the glow colours again.
  DecorationCircle corner{{{glowColors().intense, glowColors().medium, clearColor}, UnitPoint::center(), 0, 250},
                          500,
                          120,
                          {container.width, container.height}};
  return {{std::move(atmosphere), std::move(corner)}};
}

bool KivoAppChromeTheme::prefersDarkAppearance() const {
  switch (appearanceKind()) {
    case ThemeAppearanceKind::dark:
      return true;
    case ThemeAppearanceKind::light:
      return false;
    case ThemeAppearanceKind::system:
      // Leaves the switch so that the system scheme is read only for a theme that follows it.
      break;
  }
  return SystemAppearanceResolver::colorScheme() == ColorScheme::dark;
}

}  // namespace kivo::kivo_ui
