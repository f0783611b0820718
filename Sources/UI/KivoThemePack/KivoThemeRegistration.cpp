#include "KivoThemePack/KivoThemeRegistration.hpp"

#include <algorithm>
#include <unordered_set>

#include "KivoThemePack/KivoThemeCatalog.hpp"
#include "KivoThemePack/KivoThemePackLocalization.hpp"
#include "Platform/Foundation/EnumCases.hpp"

namespace kivo::kivo_theme_pack {

std::vector<provider_theme::KivoTheme> KivoThemeRegistration::builtInThemes(
    const std::optional<std::vector<std::string>>& ids) {
  auto catalogue = KivoThemeCatalog::all();
  if (!ids) return catalogue;
  const std::unordered_set<std::string> wanted(ids->begin(), ids->end());
  std::erase_if(catalogue, [&wanted](const provider_theme::KivoTheme& theme) { return !wanted.contains(theme.id); });
  return catalogue;
}

std::vector<std::string> KivoThemeRegistration::unmatchedThemeIDs(const std::optional<std::vector<std::string>>& ids) {
  if (!ids) return {};
  std::unordered_set<std::string> known;
  for (const auto& theme : KivoThemeCatalog::all()) known.insert(theme.id);
  std::vector<std::string> unmatched;
  for (const auto& id : *ids)
    if (!known.contains(id) && std::find(unmatched.begin(), unmatched.end(), id) == unmatched.end())
      unmatched.push_back(id);
  return unmatched;
}

void registerBuiltInThemes(provider_theme::ThemeProviding& service,
                           const std::optional<std::vector<std::string>>& ids) {
  for (const auto& theme : KivoThemeRegistration::builtInThemes(ids)) service.registerTheme(theme);
}

void unregisterBuiltInThemes(provider_theme::ThemeProviding& service,
                             const std::optional<std::vector<std::string>>& ids) {
  for (const auto& theme : KivoThemeRegistration::builtInThemes(ids)) service.unregisterTheme(theme.id);
}

std::vector<std::string> KivoThemeContract::reservedThemeIDs() {
  std::vector<std::string> ids;
  for (const auto& theme : KivoThemeCatalog::all()) ids.push_back(theme.id);
  ids.insert(ids.end(), legacyThemeIDs.begin(), legacyThemeIDs.end());
  return ids;
}

std::string_view toString(ThemeAppearanceFilter filter) noexcept {
  switch (filter) {
    case ThemeAppearanceFilter::all:
      return "all";
    case ThemeAppearanceFilter::dark:
      return "dark";
    case ThemeAppearanceFilter::light:
      return "light";
    case ThemeAppearanceFilter::system:
      return "system";
  }
  return "all";
}

std::optional<ThemeAppearanceFilter> themeAppearanceFilterFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allThemeAppearanceFilters, text);
}

std::string title(ThemeAppearanceFilter filter, const localization_kit::Locale& locale) {
  switch (filter) {
    case ThemeAppearanceFilter::all:
      return KivoThemePackLocalization::string("All", locale);
    case ThemeAppearanceFilter::dark:
      return KivoThemePackLocalization::string("Dark", locale);
    case ThemeAppearanceFilter::light:
      return KivoThemePackLocalization::string("Light", locale);
    case ThemeAppearanceFilter::system:
      return KivoThemePackLocalization::string("Follow System", locale);
  }
  return {};
}

std::vector<provider_theme::KivoTheme> apply(ThemeAppearanceFilter filter,
                                             const std::vector<provider_theme::KivoTheme>& themes) {
  if (filter == ThemeAppearanceFilter::all) return themes;
  const auto kind = filter == ThemeAppearanceFilter::dark    ? provider_theme::ThemeAppearanceKind::dark
                    : filter == ThemeAppearanceFilter::light ? provider_theme::ThemeAppearanceKind::light
                                                             : provider_theme::ThemeAppearanceKind::system;
  std::vector<provider_theme::KivoTheme> shown;
  std::copy_if(themes.begin(), themes.end(), std::back_inserter(shown),
               [kind](const provider_theme::KivoTheme& theme) { return theme.appearanceKind == kind; });
  return shown;
}

}  // namespace kivo::kivo_theme_pack
