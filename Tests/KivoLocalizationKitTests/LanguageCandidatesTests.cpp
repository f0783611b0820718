#include <gtest/gtest.h>

#include "KivoLocalizationKit/LanguageCandidates.hpp"
#include "KivoLocalizationKit/Locale.hpp"
#include "LocalizationEnvironment.hpp"

using namespace kivo::localization_kit;
using Codes = std::vector<std::string>;

TEST(NormalizeLanguageCode, MapsVariantsToCatalogCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"zh_CN", "zh-Hans"},      {"zh-Hans-CN", "zh-Hans"}, {"zh", "zh-Hans"},  {"zh-Hant-TW", "zh-Hant"},
      {"zh-Hant-HK", "zh-Hant"}, {"zh_HK", "zh-HK"},        {"zh-TW", "zh-TW"}, {"zh_MO", "zh-Hant"},
      {"en_GB", "en"},           {"ja-JP", "ja"},           {"ko", "ko"},       {"de_AT", "de"},
      {"fr-CA", "fr"},           {"es_419", "es"},          {"pt_BR", "pt-BR"}, {"zh-SG", "zh-SG"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalizeLanguageCode(input), expected) << input;
}

TEST(CandidateLanguages, PreferredChainsThenLocaleThenEnglishWithoutRepeats) {
  EXPECT_EQ(candidateLanguages({"zh-Hant-TW", "ja"}, "de_DE"), (Codes{"zh-Hant", "zh-TW", "zh-HK", "ja", "de", "en"}));
  EXPECT_EQ(candidateLanguages({"zh-HK"}, "zh_TW"), (Codes{"zh-HK", "zh-Hant", "zh-TW", "en"}));
  EXPECT_EQ(candidateLanguages({"en-US", "", "en"}, "en_GB"), (Codes{"en"}));
  EXPECT_EQ(candidateLanguages({}, ""), (Codes{"en"}));
  EXPECT_EQ(candidateLanguages({}, "pt_BR"), (Codes{"pt-BR", "en"}));
}

TEST(CandidateLanguages, CodesThatCannotNameAFolderAreLeftOut) {
  for (const char* code : {"../../etc", "xx/y", "a b", "x.y", "ü", "..", "/abs"}) {
    EXPECT_FALSE(isAcceptableLanguageCode(normalizeLanguageCode(code))) << code;
  }
  EXPECT_TRUE(isAcceptableLanguageCode("sr-Latn-RS1"));
  EXPECT_EQ(candidateLanguages({"../../etc", "fr"}, "../x"), (Codes{"fr", "en"}));
}

TEST(PreferredLanguages, LanguageListFirstThenTheLocaleByPosixPrecedence) {
  {
    LanguageEnvironment environment("zh_TW.UTF-8:fr::C", std::nullopt, "", "de_DE.UTF-8");
    EXPECT_EQ(preferredLanguages(), (Codes{"zh-TW", "fr", "de-DE"}));
    EXPECT_EQ(Locale::current().identifier, "de_DE");
  }
  {
    LanguageEnvironment environment(std::nullopt, "ja_JP.eucJP@mod", "ko_KR", "de_DE");
    EXPECT_EQ(preferredLanguages(), (Codes{"ja-JP"}));
    EXPECT_EQ(Locale::current().identifier, "ja_JP");
  }
  {
    LanguageEnvironment environment("", std::nullopt, std::nullopt, "C.UTF-8");
    EXPECT_EQ(preferredLanguages(), Codes{});
    EXPECT_EQ(Locale::current().identifier, "");
  }
}
