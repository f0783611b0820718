#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "KivoLocalizationKit/LanguageCandidates.hpp"
#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::localization_kit {

class LocalizationResultCache;

// Text lookup for every module. A bundle is a resource folder holding "<language>.lproj/<table>.strings"
// files and a "<table>.xcstrings" catalog (at its top or in its "Resources" subfolder).
//
// Languages are tried in this order: the user's preferred languages (see preferredLanguages()), the
// given locale, then English; for each, the language folder first, then the catalog. A key without
// any translation comes back as itself. Results are cached per bundle, table, key and locale
// identifier for the life of the process (bounded), so later changes of the preferred languages or
// of the files do not change texts already resolved. Safe to call from any thread.
struct KivoLocalization {
  KivoLocalization() = delete;

  static std::string localizedString(std::string_view key, const Locale& locale, const std::filesystem::path& bundle,
                                     std::string_view table);
  // The same lookup offering only the catalog languages of `set`, cached in `results` (a family of
  // lookups keeps a cache of its own, so that the two families never answer from each other's).
  static std::string localizedString(std::string_view key, const Locale& locale, const std::filesystem::path& bundle,
                                     std::string_view table, CatalogLanguageSet set, LocalizationResultCache& results);
  // The uncached resolution behind both: the candidate languages in order, for each the language
  // folder, then the catalog's table when the set offers that language; else the key itself. The
  // parsed catalog is cached per bundle and table for the life of the process.
  static std::string resolveString(std::string_view key, const Locale& locale, const std::filesystem::path& bundle,
                                   std::string_view table, CatalogLanguageSet set = CatalogLanguageSet::full);
  // The same resolution telling a missing entry apart: none when no candidate language has the key
  // (a translation equal to its key is an entry like any other). Not cached beyond the catalog.
  static std::optional<std::string> findString(std::string_view key, const Locale& locale,
                                               const std::filesystem::path& bundle, std::string_view table,
                                               CatalogLanguageSet set = CatalogLanguageSet::full);
  static std::string string(std::string_view key, const std::filesystem::path& bundle, std::string_view table,
                            const Locale& locale);
  // The locale named by the first candidate language (never empty: "en" is always a candidate).
  static Locale resolvedLocale(const Locale& locale);
  // The resource folder `bundleName` in the directory of the running executable; the bare relative
  // name when that directory cannot be read. The folder need not exist.
  static std::filesystem::path bundleBesideExecutable(std::string_view bundleName);
  // That folder when it exists; none otherwise (also when the executable's directory is unknown).
  static std::optional<std::filesystem::path> existingBundleBesideExecutable(std::string_view bundleName);
  // The key's text in the table "Localizable" of that folder for the current locale; the key itself
  // when the folder is missing.
  static std::string moduleString(std::string_view key, std::string_view bundleName);
  // `format` with its first "%lld" replaced by the number.
  static std::string withCount(std::string_view format, long long count);
  // A looked-up format with each "%@" replaced by the next argument, in order; placeholders beyond
  // the arguments stay as they are, and an argument's own "%@" is not replaced again.
  static std::string fillingPlaceholders(std::string_view format, std::initializer_list<std::string_view> arguments);
};

}  // namespace kivo::localization_kit
