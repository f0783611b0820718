#pragma once

#include <array>

#include "ProviderTheme/ThemeHexPair.hpp"

namespace kivo::provider_theme {

// The nine colours of a theme, each for both appearances.
struct KivoThemePalette {
  ThemeHexPair accentPrimary;
  ThemeHexPair accentSecondary;
  ThemeHexPair accentTertiary;
  ThemeHexPair backgroundDeep;
  ThemeHexPair backgroundMedium;
  ThemeHexPair backgroundLight;
  ThemeHexPair textPrimary;
  ThemeHexPair textSecondary;
  ThemeHexPair textTertiary;

  // Each a triple resolved for the application's current appearance: (primary, secondary,
  // tertiary), (deep, medium, light) and (primary, secondary, tertiary text).
  std::array<ThemeColor, 3> resolvedAccentColors() const;
  std::array<ThemeColor, 3> resolvedBackgroundColors() const;
  std::array<ThemeColor, 3> resolvedTextColors() const;

  bool operator==(const KivoThemePalette&) const = default;
};

}  // namespace kivo::provider_theme
