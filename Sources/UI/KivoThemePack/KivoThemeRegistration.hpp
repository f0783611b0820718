#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KivoLocalizationKit/Locale.hpp"
#include "ProviderTheme/ThemeProviding.hpp"

namespace kivo::kivo_theme_pack {

// Hands catalogue themes to a theme service and takes them back, optionally limited to a list of
// ids. Main actor.
struct KivoThemeRegistration {
  KivoThemeRegistration() = delete;

  // Without a list the whole catalogue; with one the catalogue themes whose ids it holds, in
  // catalogue order, each once (unknown ids ignored).
  static std::vector<provider_theme::KivoTheme> builtInThemes(const std::optional<std::vector<std::string>>& ids);
  // The ids of the list that name no catalogue theme, each once, in order of first occurrence.
  static std::vector<std::string> unmatchedThemeIDs(const std::optional<std::vector<std::string>>& ids);
};

// Registers the selected catalogue themes one by one, in catalogue order (a theme the service holds
// already is replaced there).
void registerBuiltInThemes(provider_theme::ThemeProviding& service, const std::optional<std::vector<std::string>>& ids);
// Unregisters them the same way.
void unregisterBuiltInThemes(provider_theme::ThemeProviding& service,
                             const std::optional<std::vector<std::string>>& ids);

// The pack's fixed numbers and the theme ids it keeps reserved.
struct KivoThemeContract {
  KivoThemeContract() = delete;

  static constexpr std::size_t builtInThemeCount = 31;
  // Reserved beside the catalogue ids; no catalogue theme carries them.
  static constexpr std::array<const char*, 3> legacyThemeIDs{"kivo-system", "kivo-dark", "kivo-light"};
  static constexpr std::size_t reservedThemeIDCount = builtInThemeCount + legacyThemeIDs.size();
  // The catalogue ids in catalogue order, then the legacy ids.
  static std::vector<std::string> reservedThemeIDs();
};

// The four-way list filter of the theme settings page.
enum class ThemeAppearanceFilter { all, dark, light, system };

inline constexpr std::array<ThemeAppearanceFilter, 4> allThemeAppearanceFilters{
    ThemeAppearanceFilter::all, ThemeAppearanceFilter::dark, ThemeAppearanceFilter::light,
    ThemeAppearanceFilter::system};

// The raw value is the case name; reading matches it exactly (case-sensitive) or gives none.
std::string_view toString(ThemeAppearanceFilter filter) noexcept;
std::optional<ThemeAppearanceFilter> themeAppearanceFilterFromString(std::string_view text) noexcept;
// "All", "Dark", "Light" or "Follow System", localised for the locale.
std::string title(ThemeAppearanceFilter filter,
                  const localization_kit::Locale& locale = localization_kit::Locale::current());
// The records the filter shows, in their order: all of them, or those of exactly that appearance
// kind (a system theme shows only under system).
std::vector<provider_theme::KivoTheme> apply(ThemeAppearanceFilter filter,
                                             const std::vector<provider_theme::KivoTheme>& themes);

}  // namespace kivo::kivo_theme_pack
