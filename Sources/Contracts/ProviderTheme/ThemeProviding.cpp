/*
 * Builds the registry's errors, each pairing a kind and id with a readable message, and supplies
 * the default check for following the system.
 */
#include "ProviderTheme/ThemeProviding.hpp"

namespace kivo::provider_theme {

ThemeProvidingError ThemeProvidingError::duplicateThemeId(const std::string& id) {
  return {Kind::duplicateThemeId, id, "The theme id " + id + " occurs more than once."};
}

ThemeProvidingError ThemeProvidingError::unknownThemeId(const std::string& id) {
  return {Kind::unknownThemeId, id, "No theme is registered with the id " + id + "."};
}

ThemeProvidingError ThemeProvidingError::noThemesRegistered() {
  return {Kind::noThemesRegistered, {}, "No themes were given."};
}

bool ThemeProviding::followsSystemAppearance() const {
  // One copy of the record serves both tests, so existence and appearance are judged on the same
  // theme.
  const auto theme = selectedTheme();
  return theme && theme->appearanceKind == ThemeAppearanceKind::system;
}

}  // namespace kivo::provider_theme
