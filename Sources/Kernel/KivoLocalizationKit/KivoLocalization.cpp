/*
 * Finds the text of a key in a resource bundle and fills in its placeholders. localizedString
 * answers from a result cache and otherwise goes through resolveString to findString, which walks
 * the candidate languages and asks the language folder before the catalog. Parsed catalogs sit in
 * a second, shared cache, so a new key does not load its catalog again while that is cached. The
 * module lookup first locates the bundle next to the running executable and then takes the same
 * path.
 */
#include "KivoLocalizationKit/KivoLocalization.hpp"

#include <algorithm>
#include <system_error>

#include "KivoLocalizationKit/LanguageCandidates.hpp"
#include "KivoLocalizationKit/LocalizationCaches.hpp"
#include "KivoLocalizationKit/StringCatalog.hpp"
#include "KivoLocalizationKit/StringsFile.hpp"

namespace kivo::localization_kit {
namespace {

// Lookup and store are separate steps, so two threads that both miss may each load the catalog;
// each then uses its own copy, kept alive by the shared pointer.
std::shared_ptr<const StringCatalog> catalogFor(const std::filesystem::path& bundle, const std::string& table) {
  const CatalogCacheKey cacheKey{bundle.string(), table};
  if (auto cached = CatalogCache::shared().lookup(cacheKey)) return cached;
  auto loaded = std::make_shared<const StringCatalog>(loadStringCatalog(bundle, table));
  CatalogCache::shared().store(cacheKey, loaded);
  return loaded;
}

// The answer of "<language>.lproj/<table>.strings" for the key, if that folder exists and has it.
std::optional<std::string> languageFolderText(const std::filesystem::path& bundle, const std::string& language,
                                              const std::string& table, const std::string& key) {
  static const std::string missingMarker = "\xEF\xBF\xBF";  // U+FFFF
  // Passing an error code keeps is_directory from throwing, so an unreadable folder counts as
  // absent.
  std::error_code error;
  const std::filesystem::path folder = bundle / (language + ".lproj");
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  auto strings = loadStringsTable(folder / (table + ".strings"));
  if (!strings) return std::nullopt;
  auto found = strings->find(key);
  // An entry holding the marker counts as missing, so the search goes on to the catalog and the
  // next languages.
  if (found == strings->end() || found->second == missingMarker) return std::nullopt;
  return found->second;
}

}  // namespace

std::string KivoLocalization::resolveString(std::string_view keyText, const Locale& locale,
                                            const std::filesystem::path& bundle, std::string_view tableName,
                                            CatalogLanguageSet set) {
  auto text = findString(keyText, locale, bundle, tableName, set);
  return text ? std::move(*text) : std::string(keyText);
}

// The fallback works key by key: when zh-TW lacks only this key, its text comes from zh-Hant or a
// later candidate, while other keys still come from zh-TW.
std::optional<std::string> KivoLocalization::findString(std::string_view keyText, const Locale& locale,
                                                        const std::filesystem::path& bundle,
                                                        std::string_view tableName, CatalogLanguageSet set) {
  const std::string key(keyText);
  const std::string table(tableName);
  const auto catalog = catalogFor(bundle, table);
  const auto offered = catalogLanguagesOf(set);
  for (const std::string& language : candidateLanguages(preferredLanguages(), locale.identifier, set)) {
    if (auto text = languageFolderText(bundle, language, table, key)) return *text;
    // The set limits the catalog only: with chineseAndEnglish, "ja" can be answered by ja.lproj
    // above, but a Japanese catalog entry is passed over.
    if (std::find(offered.begin(), offered.end(), language) == offered.end()) continue;
    auto languageTable = catalog->find(language);
    if (languageTable == catalog->end()) continue;
    auto text = languageTable->second.find(key);
    if (text != languageTable->second.end()) return text->second;
  }
  return std::nullopt;
}

std::string KivoLocalization::localizedString(std::string_view key, const Locale& locale,
                                              const std::filesystem::path& bundle, std::string_view table) {
  return localizedString(key, locale, bundle, table, CatalogLanguageSet::full, LocalizationResultCache::shared());
}

std::string KivoLocalization::localizedString(std::string_view key, const Locale& locale,
                                              const std::filesystem::path& bundle, std::string_view table,
                                              CatalogLanguageSet set, LocalizationResultCache& results) {
  // The language set is not part of the key, so one result cache must serve a single set. An
  // untranslated key is cached too, as its own text.
  const ResultCacheKey cacheKey{bundle.string(), std::string(table), std::string(key), locale.identifier};
  if (auto cached = results.lookup(cacheKey)) return *cached;
  std::string text = resolveString(cacheKey.key, locale, bundle, cacheKey.table, set);
  results.insert(cacheKey, text);
  return text;
}

std::string KivoLocalization::string(std::string_view key, const std::filesystem::path& bundle, std::string_view table,
                                     const Locale& locale) {
  return localizedString(key, locale, bundle, table);
}

Locale KivoLocalization::resolvedLocale(const Locale& locale) {
  // Calling front() is valid because candidateLanguages always adds "en".
  return Locale{candidateLanguages(preferredLanguages(), locale.identifier).front()};
}

std::filesystem::path KivoLocalization::bundleBesideExecutable(std::string_view bundleName) {
  // The executable does not move while it runs: its folder is read once.
  static const std::filesystem::path directory = [] {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // An empty directory marks the failure; joining a bundle name to it gives a relative path,
    // which existingBundleBesideExecutable rejects.
    return error ? std::filesystem::path() : executable.parent_path();
  }();
  return directory / bundleName;
}

std::optional<std::filesystem::path> KivoLocalization::existingBundleBesideExecutable(std::string_view bundleName) {
  const auto candidate = bundleBesideExecutable(bundleName);
  std::error_code error;
  // A relative name would be looked up in the directory the process was started in.
  if (candidate.is_absolute() && std::filesystem::is_directory(candidate, error)) return candidate;
  return std::nullopt;
}

std::string KivoLocalization::moduleString(std::string_view key, std::string_view bundleName) {
  const auto bundle = existingBundleBesideExecutable(bundleName);
  // Returning here leaves the result cache untouched, so a folder that appears later is still
  // found.
  if (!bundle) return std::string(key);
  return localizedString(key, Locale::current(), *bundle, "Localizable");
}

std::string KivoLocalization::withCount(std::string_view format, long long count) {
  std::string text(format);
  // 4 is the length of "%lld": "%lld files" with 3 becomes "3 files". A format without the
  // placeholder comes back unchanged.
  if (const auto at = text.find("%lld"); at != std::string::npos) text.replace(at, 4, std::to_string(count));
  return text;
}

// With "%@ of %@" and the arguments 2 and 5, the first pass appends "2" and moves position to 2;
// the second finds the placeholder at 6, appends " of " and "5", and ends at 8, giving "2 of 5".
// Searching the format rather than the growing text is what keeps inserted arguments from being
// scanned. Surplus arguments are ignored.
std::string KivoLocalization::fillingPlaceholders(std::string_view format,
                                                  std::initializer_list<std::string_view> arguments) {
  std::string text;
  text.reserve(format.size());
  auto next = arguments.begin();
  std::size_t position = 0;
  while (position < format.size()) {
    const auto at = format.find("%@", position);
    if (at == std::string_view::npos || next == arguments.end()) break;
    text.append(format.substr(position, at - position)).append(*next++);
    position = at + 2;
  }
  text.append(format.substr(std::min(position, format.size())));
  return text;
}

}  // namespace kivo::localization_kit
