/*
 * Computes the grouped and state-dependent chrome colours, each resolved from the palette for the
 * object's scheme before any opacity is applied.
 */
#include "KivoThemePack/KivoPaletteChromeTheme.hpp"

namespace kivo::kivo_theme_pack {

KivoPaletteChromeTheme::AccentColors KivoPaletteChromeTheme::accentColors() const {
  return {resolve(palette().accentPrimary), resolve(palette().accentSecondary), resolve(palette().accentTertiary)};
}

KivoPaletteChromeTheme::AtmosphereColors KivoPaletteChromeTheme::atmosphereColors() const {
  // Deep and medium are the same colours that windowBackground and panelBackground return.
  return {resolve(palette().backgroundDeep), resolve(palette().backgroundMedium), resolve(palette().backgroundLight)};
}

KivoPaletteChromeTheme::GlowColors KivoPaletteChromeTheme::glowColors() const {
  return {resolve(palette().accentPrimary).withOpacity(0.3), resolve(palette().accentSecondary).withOpacity(0.5),
          resolve(palette().accentTertiary).withOpacity(0.7)};
}

provider_theme::ThemeColor KivoPaletteChromeTheme::hoverBackground(bool isActive) const {
  // The two states differ in base colour as well as opacity, so the inactive hover carries no
  // accent.
  return isActive ? resolve(palette().accentPrimary).withOpacity(0.14) : textPrimary().withOpacity(0.08);
}

}  // namespace kivo::kivo_theme_pack
