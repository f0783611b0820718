/*
 * Binds the localization kit's lookups to this library's table, language set and cache. Both
 * localizedUIString() overloads share that cache, the shorter one after finding the module bundle;
 * resolveUIString() bypasses it and takes the table name from its caller.
 */
#include "KivoUI/Foundation/KivoUILocalization.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoLocalizationKit/LanguageCandidates.hpp"
#include "KivoLocalizationKit/LocalizationCaches.hpp"
#include "KivoUI/Foundation/AppBundleInfo.hpp"

namespace kivo::kivo_ui {
namespace {

constexpr auto languageSet = localization_kit::CatalogLanguageSet::chineseAndEnglish;
constexpr std::string_view table = "Localizable";

// The function-local static is built on first use, under the language's thread-safe
// initialization, so even a lookup made during static initialization elsewhere finds a constructed
// cache.
localization_kit::LocalizationResultCache& resultCache() {
  static localization_kit::LocalizationResultCache cache;
  return cache;
}

}  // namespace

std::string localizedUIString(std::string_view key, const Locale& locale) {
  const auto& bundle = moduleBundle();
  // Returns before the cache is reached, so a missing bundle leaves no entry behind.
  if (!bundle) return std::string(key);
  return localizedUIString(key, *bundle, locale);
}

std::string localizedUIString(std::string_view key, const std::filesystem::path& bundle, const Locale& locale) {
  return localization_kit::KivoLocalization::localizedString(key, locale, bundle, table, languageSet, resultCache());
}

std::string resolveUIString(std::string_view key, const std::filesystem::path& bundle, std::string_view tableName,
                            const Locale& locale) {
  return localization_kit::KivoLocalization::resolveString(key, locale, bundle, tableName, languageSet);
}

std::vector<std::string> resolveCatalogLanguage(const Locale& locale) {
  return localization_kit::candidateLanguages(localization_kit::preferredLanguages(), locale.identifier, languageSet);
}

}  // namespace kivo::kivo_ui
