/*
 * Builds theme records, resolves palette entries to colours and converts appearance kinds to and
 * from text. The palette methods call ThemeHexPair::color() without a scheme, so each call reads
 * the application's appearance afresh and a kept result does not follow a later change.
 */
#include "ProviderTheme/KivoTheme.hpp"

#include "Platform/Foundation/EnumCases.hpp"

namespace kivo::provider_theme {

// Members initialise in declaration order, so displayName is already filled when compactName falls
// back to it; `this->` matters because the parameter of that name has been moved from. A present
// but empty compact name stays empty.
KivoTheme::KivoTheme(std::string id, std::int64_t sortOrder, std::string displayName,
                     std::optional<std::string> compactName, std::string description, std::string iconName,
                     ThemeHexPair iconColor, ThemeAppearanceKind appearanceKind, KivoThemePalette palette)
    : id(std::move(id)),
      sortOrder(sortOrder),
      displayName(std::move(displayName)),
      compactName(compactName ? std::move(*compactName) : this->displayName),
      description(std::move(description)),
      iconName(std::move(iconName)),
      iconColor(std::move(iconColor)),
      appearanceKind(appearanceKind),
      palette(std::move(palette)) {}

std::array<ThemeColor, 3> KivoThemePalette::resolvedAccentColors() const {
  return {accentPrimary.color(), accentSecondary.color(), accentTertiary.color()};
}

std::array<ThemeColor, 3> KivoThemePalette::resolvedBackgroundColors() const {
  return {backgroundDeep.color(), backgroundMedium.color(), backgroundLight.color()};
}

std::array<ThemeColor, 3> KivoThemePalette::resolvedTextColors() const {
  return {textPrimary.color(), textSecondary.color(), textTertiary.color()};
}

std::string_view toString(ThemeAppearanceKind kind) noexcept {
  switch (kind) {
    case ThemeAppearanceKind::dark:
      return "dark";
    case ThemeAppearanceKind::light:
      return "light";
    case ThemeAppearanceKind::system:
      return "system";
  }
  // Reached only by a value outside the three enumerators.
  return "system";
}

std::optional<ThemeAppearanceKind> themeAppearanceKindFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allThemeAppearanceKinds, text);
}

}  // namespace kivo::provider_theme
