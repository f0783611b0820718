#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::kivo_ui {

using localization_kit::Locale;

// The view library's texts. Keys are the English texts. A lookup tries, in order, the user's
// preferred languages, the given locale and English, each normalised to a catalog language where
// it is one; for each language the bundle's "<language>.lproj" table first, then the String
// Catalog, which offers only English and the four Chinese variants. A key found nowhere comes back
// as itself. Results are cached per bundle, table, key and locale identifier (8192 at most, the
// oldest dropped first), so a repeated lookup costs one locked map access. Any thread.

// The text of `key` in table "Localizable" of the library's own bundle (moduleBundle()); the key
// itself when that bundle is missing.
std::string localizedUIString(std::string_view key, const Locale& locale = Locale::current());
// The same lookup in another bundle.
std::string localizedUIString(std::string_view key, const std::filesystem::path& bundle, const Locale& locale);
// The uncached resolution the two above run on a miss.
std::string resolveUIString(std::string_view key, const std::filesystem::path& bundle, std::string_view table,
                            const Locale& locale);
// The languages a lookup for `locale` tries, in order.
std::vector<std::string> resolveCatalogLanguage(const Locale& locale);

}  // namespace kivo::kivo_ui
