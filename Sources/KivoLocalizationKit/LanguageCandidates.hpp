#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo::localization_kit {

// "_" becomes "-", then the Chinese variants and the catalog languages collapse to their catalog
// code ("zh_CN" -> "zh-Hans", "zh-Hant-TW" -> "zh-Hant", "en-GB" -> "en"); other codes keep the
// form of the first step ("pt_BR" -> "pt-BR").
std::string normalizeLanguageCode(std::string_view code);

// The traditional-Chinese codes stand in for each other; every other code stands alone.
std::vector<std::string> fallbackChain(const std::string& normalizedCode);

// Whether a normalised code may name a "<code>.lproj" folder: one or more of [A-Za-z0-9-]. Codes come
// from the environment and from callers' locales, so nothing else is ever joined into a path.
bool isAcceptableLanguageCode(std::string_view code);

// The ordered candidate languages, without repetitions: the fallback chains of the preferred
// languages (empty entries skipped), then that of the locale identifier (unless empty), then "en".
// Codes that isAcceptableLanguageCode() rejects are left out.
std::vector<std::string> candidateLanguages(const std::vector<std::string>& preferred,
                                            std::string_view localeIdentifier);

}  // namespace kivo::localization_kit
