#pragma once

#include <vector>

#include "ProviderTheme/KivoTheme.hpp"

namespace kivo::provider_theme {

// The four themes every host hands to the theme registry: the default theme, one that follows the
// system appearance, a fixed dark and a fixed light one (sortOrder 50, 100, 200, 300). Their names
// and descriptions are localised once, at first use, through the module's string table; each read
// returns a copy. Safe under concurrent first use.
struct BuiltinThemes {
  BuiltinThemes() = delete;

  static KivoTheme kivo();
  static KivoTheme system();
  static KivoTheme dark();
  static KivoTheme light();
  // kivo, kivo-system, kivo-dark, kivo-light.
  static std::vector<KivoTheme> all();
};

// The text of `key` in the module's table "Localizable" for the current locale (the key itself when
// untranslated, also when the resource folder "KivoProviders_ProviderTheme.bundle" is missing).
std::string localizedThemeString(std::string_view key);

}  // namespace kivo::provider_theme
