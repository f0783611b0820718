#pragma once

#include <string>

#include "KivoUI/Foundation/KivoAppChromeTheme.hpp"
#include "ProviderTheme/KivoTheme.hpp"

namespace kivo::kivo_theme_pack {

// The darkest of a palette's primary texts and deep backgrounds, in either appearance: the text
// colour of its light appearance, or where its text is light in both, its dark background.
provider_theme::ThemeColor paletteDarkText(const provider_theme::KivoThemePalette& palette);

// The application chrome's colours for one theme record and one colour scheme: every colour is a
// palette pair resolved for that scheme, at most with one opacity step on top. The identity
// answers are the record's, whatever the scheme; backgrounds, selection, divider, hover, gradients,
// decoration and editor palette are the chrome theme's defaults over these answers. Immutable; any
// thread.
class KivoPaletteChromeTheme final : public kivo_ui::KivoAppChromeTheme {
 public:
  KivoPaletteChromeTheme(provider_theme::KivoTheme theme, provider_theme::ColorScheme colorScheme)
      : theme_(std::move(theme)), colorScheme_(colorScheme) {}

  const provider_theme::KivoTheme& theme() const noexcept { return theme_; }
  provider_theme::ColorScheme colorScheme() const noexcept { return colorScheme_; }

  const std::string& identifier() const override { return theme_.id; }
  const std::string& displayName() const override { return theme_.displayName; }
  const std::string& compactName() const override { return theme_.compactName; }
  const std::string& description() const override { return theme_.description; }
  const std::string& iconName() const override { return theme_.iconName; }
  provider_theme::ThemeColor iconColor() const override { return resolve(theme_.iconColor); }
  provider_theme::ThemeAppearanceKind appearanceKind() const override { return theme_.appearanceKind; }

  kivo_ui::ChromeThemes::AccentColors accentColors() const override;
  kivo_ui::ChromeThemes::AtmosphereColors atmosphereColors() const override;
  // Primary at 0.3, secondary at 0.5, tertiary accent at 0.7.
  kivo_ui::ChromeThemes::GlowColors glowColors() const override;
  provider_theme::ThemeColor textPrimary() const override { return resolve(palette().textPrimary); }
  provider_theme::ThemeColor textSecondary() const override { return resolve(palette().textSecondary); }
  provider_theme::ThemeColor textTertiary() const override { return resolve(palette().textTertiary); }
  // paletteDarkText of the record's palette.
  provider_theme::ThemeColor darkText() const override;

 private:
  const provider_theme::KivoThemePalette& palette() const noexcept { return theme_.palette; }
  provider_theme::ThemeColor resolve(const provider_theme::ThemeHexPair& pair) const {
    return pair.color(colorScheme_);
  }

  provider_theme::KivoTheme theme_;
  provider_theme::ColorScheme colorScheme_;
};

}  // namespace kivo::kivo_theme_pack
