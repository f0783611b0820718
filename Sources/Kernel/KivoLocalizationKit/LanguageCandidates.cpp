/*
 * Turns language codes from the user's settings and a locale into the ordered list of languages to
 * try. candidateLanguages normalizes each code, expands it into its fallback chain, and drops
 * unacceptable or repeated entries. The language set decides which collapsing rules apply and
 * which catalog languages are offered.
 */
#include "KivoLocalizationKit/LanguageCandidates.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "KivoLocalizationKit/StringCatalog.hpp"

namespace kivo::localization_kit {

std::span<const std::string_view> catalogLanguagesOf(CatalogLanguageSet set) {
  // The Chinese variants and English lead the catalog order.
  const std::span<const std::string_view> all(catalogLanguages);
  // The count depends on the catalog order: moving a language into or out of the first five
  // changes the smaller set.
  return set == CatalogLanguageSet::full ? all : all.first(5);
}

std::string normalizeLanguageCode(std::string_view code, CatalogLanguageSet set) {
  std::string text(code);
  std::replace(text.begin(), text.end(), '_', '-');
  struct Rule {
    std::string_view pattern;
    // Needed for "zh": as a prefix it would also turn a code such as "zh-SG" into zh-Hans, which
    // now stays as it is.
    bool wholeCode;  // the code must equal the pattern rather than begin with it
    std::string_view result;
  };
  // The first eight rules are those of the Chinese variants and English; the rest collapse the
  // other catalog languages and apply to the full set only.
  static constexpr std::array<Rule, 13> allRules{{
      {"zh-Hans", false, "zh-Hans"},
      {"zh-CN", false, "zh-Hans"},
      {"zh-HK", false, "zh-HK"},
      {"zh-TW", false, "zh-TW"},
      {"zh-Hant", false, "zh-Hant"},
      {"zh-MO", false, "zh-Hant"},
      {"zh", true, "zh-Hans"},
      {"en", false, "en"},
      {"ja", false, "ja"},
      {"ko", false, "ko"},
      {"de", false, "de"},
      {"fr", false, "fr"},
      {"es", false, "es"},
  }};
  // The count 8 ties the smaller set to the order of the table, so a new rule for it must go among
  // the first ones and raise this number.
  const std::span<const Rule> rules =
      set == CatalogLanguageSet::full ? std::span<const Rule>(allRules) : std::span<const Rule>(allRules).first(8);
  for (const Rule& rule : rules) {
    const bool matches = rule.wholeCode ? text == rule.pattern : text.rfind(rule.pattern, 0) == 0;
    if (matches) return std::string(rule.result);
  }
  return text;
}

std::vector<std::string> fallbackChain(const std::string& normalizedCode) {
  if (normalizedCode == "zh-Hant") return {"zh-Hant", "zh-TW", "zh-HK"};
  if (normalizedCode == "zh-TW") return {"zh-TW", "zh-Hant", "zh-HK"};
  if (normalizedCode == "zh-HK") return {"zh-HK", "zh-Hant", "zh-TW"};
  return {normalizedCode};
}

bool isAcceptableLanguageCode(std::string_view code) {
  if (code.empty()) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Preferred {"zh_TW", "en-US"} with locale "ja_JP" gives zh-TW, zh-Hant, zh-HK, en, ja; the
// closing "en" is already present and is not added again.
std::vector<std::string> candidateLanguages(const std::vector<std::string>& preferred,
                                            std::string_view localeIdentifier, CatalogLanguageSet set) {
  std::vector<std::string> candidates;
  auto addChainOf = [&](std::string_view code) {
    for (std::string& language : fallbackChain(normalizeLanguageCode(code, set))) {
      if (!isAcceptableLanguageCode(language)) continue;
      if (std::find(candidates.begin(), candidates.end(), language) != candidates.end()) continue;
      candidates.push_back(std::move(language));
    }
  };
  for (const std::string& language : preferred) {
    if (!language.empty()) addChainOf(language);
  }
  if (!localeIdentifier.empty()) addChainOf(localeIdentifier);
  addChainOf("en");
  return candidates;
}

}  // namespace kivo::localization_kit
