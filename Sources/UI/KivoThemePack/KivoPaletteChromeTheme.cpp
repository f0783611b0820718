#include "KivoThemePack/KivoPaletteChromeTheme.hpp"

#include "KivoUI/Foundation/HexColor.hpp"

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

provider_theme::ThemeColor paletteDarkText(const provider_theme::KivoThemePalette& palette) {
  provider_theme::ThemeColor darkest = palette.textPrimary.color(provider_theme::ColorScheme::light);
  for (const auto* pair : {&palette.textPrimary, &palette.backgroundDeep})
    for (const auto scheme : {provider_theme::ColorScheme::light, provider_theme::ColorScheme::dark})
      if (const auto color = pair->color(scheme); kivo_ui::relativeLuminance(color) < kivo_ui::relativeLuminance(darkest))
        darkest = color;
  return darkest;
}

provider_theme::ThemeColor KivoPaletteChromeTheme::darkText() const { return paletteDarkText(palette()); }

}  // namespace kivo::kivo_theme_pack
