#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::localization_kit {

// The catalog languages a family of lookups offers: every module's lookup offers all ten of
// catalogLanguages (StringCatalog.hpp); the view library's own lookup offers only English and the
// four Chinese variants, so that any other language is served by a language folder or not at all.
enum class CatalogLanguageSet { full, chineseAndEnglish };

// The set's languages, in catalog order.
std::span<const std::string_view> catalogLanguagesOf(CatalogLanguageSet set);

// "_" becomes "-", then the Chinese variants and the set's catalog languages collapse to their
// catalog code ("zh_CN" -> "zh-Hans", "zh-Hant-TW" -> "zh-Hant", "en-GB" -> "en"; with the full set
// also "ja-JP" -> "ja"); other codes keep the form of the first step ("pt_BR" -> "pt-BR").
std::string normalizeLanguageCode(std::string_view code, CatalogLanguageSet set = CatalogLanguageSet::full);

// The traditional-Chinese codes stand in for each other; every other code stands alone.
std::vector<std::string> fallbackChain(const std::string& normalizedCode);

// Whether a normalised code may name a "<code>.lproj" folder: one or more of [A-Za-z0-9-]. Codes come
// from the environment and from callers' locales, so nothing else is ever joined into a path.
bool isAcceptableLanguageCode(std::string_view code);

// The ordered candidate languages, without repetitions: the fallback chains of the preferred
// languages (empty entries skipped), then that of the locale identifier (unless empty), then "en".
// Codes that isAcceptableLanguageCode() rejects are left out.
std::vector<std::string> candidateLanguages(const std::vector<std::string>& preferred,
                                            std::string_view localeIdentifier,
                                            CatalogLanguageSet set = CatalogLanguageSet::full);

}  // namespace kivo::localization_kit
