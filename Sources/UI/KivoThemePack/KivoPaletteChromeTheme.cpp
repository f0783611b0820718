#include "KivoThemePack/KivoPaletteChromeTheme.hpp"

namespace kivo::kivo_theme_pack {

kivo_ui::ChromeThemes::AccentColors KivoPaletteChromeTheme::accentColors() const {
  return {resolve(palette().accentPrimary), resolve(palette().accentSecondary), resolve(palette().accentTertiary)};
}

kivo_ui::ChromeThemes::AtmosphereColors KivoPaletteChromeTheme::atmosphereColors() const {
  return {resolve(palette().backgroundDeep), resolve(palette().backgroundMedium), resolve(palette().backgroundLight)};
}

kivo_ui::ChromeThemes::GlowColors KivoPaletteChromeTheme::glowColors() const {
  return {resolve(palette().accentPrimary).withOpacity(0.3), resolve(palette().accentSecondary).withOpacity(0.5),
          resolve(palette().accentTertiary).withOpacity(0.7)};
}

}  // namespace kivo::kivo_theme_pack
