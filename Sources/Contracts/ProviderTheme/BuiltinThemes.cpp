/*
 * Builds four fixed themes from colour constants and string-table keys, and hands out copies of
 * them. Each theme is a function-local static, created on its first request with its texts already
 * resolved, so those texts stay the same for the rest of the run. Text lookups share one resource
 * bundle, which is also located once.
 */
#include "ProviderTheme/BuiltinThemes.hpp"

#include "ProviderTheme/ModuleResourceBundle.hpp"

namespace kivo::provider_theme {
namespace {

// Light comes first, dark second. Both are plain strings, so a swapped pair would still compile.
ThemeHexPair pair(const char* light, const char* dark) { return ThemeHexPair(light, dark); }
ThemeHexPair same(const char* both) { return ThemeHexPair(both); }

// The keys are the English texts themselves, so an untranslated theme still shows a readable name
// and description.
KivoTheme makeTheme(const char* id, std::int64_t sortOrder, const char* nameKey, const char* descriptionKey,
                    const char* iconName, ThemeHexPair iconColor, ThemeAppearanceKind kind, KivoThemePalette palette) {
  std::string displayName = localizedThemeString(nameKey);
  // Uses the same key as the display name, so the two names are equal.
  std::string compactName = localizedThemeString(nameKey);
  std::string description = localizedThemeString(descriptionKey);
  return KivoTheme(id, sortOrder, std::move(displayName), std::move(compactName), std::move(description), iconName,
                   std::move(iconColor), kind, std::move(palette));
}

// The nine palette colours are matched by position, here and in the themes below, so their order
// must follow KivoThemePalette; two exchanged entries would go unnoticed by the compiler.
const KivoTheme& kivoTheme() {
  static const KivoTheme theme =
      makeTheme("kivo", 50, "Kivo", "The default Kivo theme.", "circle.hexagonpath.fill", pair("059669", "34D399"),
                ThemeAppearanceKind::system,
                {pair("059669", "34D399"), pair("D97706", "F59E0B"), pair("0EA5E9", "38BDF8"), pair("FAFAF9", "1C1C1A"),
                 pair("FFFFFF", "262624"), pair("E7E5E4", "30302E"), pair("1C1917", "FAFAF9"), pair("57534E", "D6D3D1"),
                 same("A8A29E")});
  return theme;
}

const KivoTheme& systemTheme() {
  static const KivoTheme theme =
      makeTheme("kivo-system", 100, "System", "Follows the system light / dark appearance.", "circle.lefthalf.filled",
                pair("007AFF", "0A84FF"), ThemeAppearanceKind::system,
                {pair("007AFF", "0A84FF"), pair("5856D6", "5E5CE6"), pair("34C759", "30D158"), pair("F2F2F7", "000000"),
                 pair("FFFFFF", "1C1C1E"), pair("E5E5EA", "2C2C2E"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 same("98989E")});
  return theme;
}

// Each palette colour is the dark half of the matching pair in systemTheme(). To keep the two
// looking alike in dark mode, change both together.
const KivoTheme& darkTheme() {
  static const KivoTheme theme = makeTheme(
      "kivo-dark", 200, "Dark", "A fixed dark appearance.", "moon.fill", same("0A84FF"), ThemeAppearanceKind::dark,
      {same("0A84FF"), same("5E5CE6"), same("30D158"), same("000000"), same("1C1C1E"), same("2C2C2E"), same("FFFFFF"),
       same("EBEBF5"), same("98989E")});
  return theme;
}

// The counterpart of darkTheme(): its palette repeats the light halves of systemTheme()'s pairs.
const KivoTheme& lightTheme() {
  static const KivoTheme theme =
      makeTheme("kivo-light", 300, "Light", "A fixed light appearance.", "sun.max.fill", same("007AFF"),
                ThemeAppearanceKind::light,
                {same("007AFF"), same("5856D6"), same("34C759"), same("F2F2F7"), same("FFFFFF"), same("E5E5EA"),
                 same("1C1C1E"), same("6B6B7B"), same("98989E")});
  return theme;
}

}  // namespace

KivoTheme BuiltinThemes::kivo() { return kivoTheme(); }
KivoTheme BuiltinThemes::system() { return systemTheme(); }
KivoTheme BuiltinThemes::dark() { return darkTheme(); }
KivoTheme BuiltinThemes::light() { return lightTheme(); }

std::vector<KivoTheme> BuiltinThemes::all() {
  // Calling the functions, and not reading globals, makes sure each theme exists before it is
  // copied into the list.
  static const std::vector<KivoTheme> themes{kivoTheme(), systemTheme(), darkTheme(), lightTheme()};
  return themes;
}

std::string localizedThemeString(std::string_view key) {
  // The result of the first search is kept for the run; only the key is looked up on each call.
  static const auto bundle =
      locateModuleResourceBundle("KivoProviders_ProviderTheme.bundle", "com.vorlane.kivo.provider-theme");
  return localizedModuleString(key, bundle);
}

}  // namespace kivo::provider_theme
