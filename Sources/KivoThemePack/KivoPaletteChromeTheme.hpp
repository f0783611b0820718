#pragma once

#include <string>

#include "ProviderTheme/KivoTheme.hpp"

namespace kivo::kivo_theme_pack {

// The application chrome's colours for one theme record and one colour scheme: every colour is a
// palette pair resolved for that scheme, at most with one opacity step on top. The identity
// answers are the record's, whatever the scheme. Immutable; any thread.
class KivoPaletteChromeTheme {
 public:
  struct AccentColors {
    provider_theme::ThemeColor primary, secondary, tertiary;
  };
  struct AtmosphereColors {
    provider_theme::ThemeColor deep, medium, light;
  };
  struct GlowColors {
    provider_theme::ThemeColor subtle, medium, intense;
  };

  KivoPaletteChromeTheme(provider_theme::KivoTheme theme, provider_theme::ColorScheme colorScheme)
      : theme_(std::move(theme)), colorScheme_(colorScheme) {}

  const provider_theme::KivoTheme& theme() const noexcept { return theme_; }
  provider_theme::ColorScheme colorScheme() const noexcept { return colorScheme_; }

  const std::string& identifier() const noexcept { return theme_.id; }
  const std::string& displayName() const noexcept { return theme_.displayName; }
  const std::string& compactName() const noexcept { return theme_.compactName; }
  const std::string& description() const noexcept { return theme_.description; }
  const std::string& iconName() const noexcept { return theme_.iconName; }
  provider_theme::ThemeColor iconColor() const { return resolve(theme_.iconColor); }
  provider_theme::ThemeAppearanceKind appearanceKind() const noexcept { return theme_.appearanceKind; }
  // Any id, unchanged.
  std::string resolvedThemeId(const std::string& id) const { return id; }

  AccentColors accentColors() const;
  AtmosphereColors atmosphereColors() const;
  // Primary at 0.3, secondary at 0.5, tertiary accent at 0.7.
  GlowColors glowColors() const;
  provider_theme::ThemeColor panelBackground() const { return resolve(palette().backgroundMedium); }
  provider_theme::ThemeColor windowBackground() const { return resolve(palette().backgroundDeep); }
  provider_theme::ThemeColor selectionBackground() const { return resolve(palette().accentPrimary).withOpacity(0.22); }
  provider_theme::ThemeColor textOnAccent() const { return textPrimary(); }
  provider_theme::ThemeColor textPrimary() const { return resolve(palette().textPrimary); }
  provider_theme::ThemeColor textSecondary() const { return resolve(palette().textSecondary); }
  provider_theme::ThemeColor textTertiary() const { return resolve(palette().textTertiary); }
  provider_theme::ThemeColor sidebarBackground() const { return panelBackground(); }
  provider_theme::ThemeColor titleText() const { return textPrimary(); }
  provider_theme::ThemeColor divider() const { return textTertiary().withOpacity(0.18); }
  // The accent at 0.14 when active, the primary text at 0.08 otherwise.
  provider_theme::ThemeColor hoverBackground(bool isActive) const;
  provider_theme::ThemeColor emphasisText() const { return textPrimary(); }

 private:
  const provider_theme::KivoThemePalette& palette() const noexcept { return theme_.palette; }
  provider_theme::ThemeColor resolve(const provider_theme::ThemeHexPair& pair) const {
    return pair.color(colorScheme_);
  }

  provider_theme::KivoTheme theme_;
  provider_theme::ColorScheme colorScheme_;
};

}  // namespace kivo::kivo_theme_pack
