#include <gtest/gtest.h>

#include <fstream>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "LocalizationEnvironment.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::localization_kit;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

void writeStrings(const fs::path& bundle, const std::string& language, const std::string& entries) {
  writeFile(bundle / (language + ".lproj") / "Localizable.strings", entries);
}

// A catalog with one key translated into the given (language, text) pairs.
std::string catalogJson(const std::string& key, const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string localizations;
  for (const auto& [language, text] : texts) {
    if (!localizations.empty()) localizations += ",";
    localizations += "\"" + language + "\":{\"stringUnit\":{\"value\":\"" + text + "\"}}";
  }
  return "{\"strings\":{\"" + key + "\":{\"localizations\":{" + localizations + "}}}}";
}

std::string lookup(const fs::path& bundle, const std::string& key, const std::string& locale = "") {
  return KivoLocalization::localizedString(key, Locale{locale}, bundle, "Localizable");
}

}  // namespace

TEST(KivoLocalization, LanguageFolderWinsThenCatalogThenKey) {
  LanguageEnvironment environment("fr");
  const fs::path bundle = kivo::test::makeTempDirectory("bundle");
  writeStrings(bundle, "fr", "\"Both\" = \"dossier\";\n\"Marker\" = \"\\UFFFF\";");
  writeFile(bundle / "Localizable.xcstrings",
            "{\"strings\":{"
            "\"Both\":{\"localizations\":{\"fr\":{\"stringUnit\":{\"value\":\"catalogue\"}}}},"
            "\"CatalogOnly\":{\"localizations\":{\"fr\":{\"stringUnit\":{\"value\":\"seulement\"}}}},"
            "\"Marker\":{\"localizations\":{\"fr\":{\"stringUnit\":{\"value\":\"repli\"}}}}}}");

  EXPECT_EQ(lookup(bundle, "Both"), "dossier");
  EXPECT_EQ(lookup(bundle, "CatalogOnly"), "seulement");
  EXPECT_EQ(lookup(bundle, "Marker"), "repli");  // U+FFFF in a folder counts as missing
  EXPECT_EQ(lookup(bundle, "Nowhere"), "Nowhere");
  EXPECT_EQ(KivoLocalization::string("Both", bundle, "Localizable", Locale{"ja"}), "dossier");
}

TEST(KivoLocalization, PreferredLanguagesComeBeforeTheLocaleAndEnglishLast) {
  const fs::path bundle = kivo::test::makeTempDirectory("bundle");
  writeStrings(bundle, "en", "\"Hello\" = \"Hello\";\n\"Bye\" = \"Bye\";");
  writeStrings(bundle, "ja", "\"Hello\" = \"こんにちは\";\n\"Bye\" = \"さようなら\";");
  writeStrings(bundle, "zh-HK", "\"Hello\" = \"你好 HK\";");
  {
    LanguageEnvironment environment("en-US");
    EXPECT_EQ(lookup(bundle, "Hello", "ja_JP"), "Hello");
    EXPECT_EQ(KivoLocalization::resolvedLocale(Locale{"ja_JP"}).identifier, "en");
  }
  {
    LanguageEnvironment environment("pt-BR");
    EXPECT_EQ(lookup(bundle, "Bye", "ja_JP"), "さようなら");
    EXPECT_EQ(KivoLocalization::resolvedLocale(Locale{"ja_JP"}).identifier, "pt-BR");
  }
  {
    // zh-Hant-TW falls back through zh-TW to zh-HK before the locale is asked.
    LanguageEnvironment environment("zh-Hant-TW");
    EXPECT_EQ(lookup(bundle, "Hello", "ja"), "你好 HK");
  }
  {
    LanguageEnvironment environment("", std::nullopt, std::nullopt, "C");
    EXPECT_EQ(lookup(bundle, "Bye", "de_DE"), "Bye");
    EXPECT_EQ(KivoLocalization::resolvedLocale(Locale{""}).identifier, "en");
  }
}

TEST(KivoLocalization, CatalogInResourcesIsUsedOnlyWithoutOneAtTheTop) {
  LanguageEnvironment environment("de");
  const fs::path nested = kivo::test::makeTempDirectory("bundle");
  writeFile(nested / "Resources" / "Localizable.xcstrings", catalogJson("Key", {{"de", "innen"}}));
  EXPECT_EQ(lookup(nested, "Key"), "innen");

  const fs::path both = kivo::test::makeTempDirectory("bundle");
  writeFile(both / "Resources" / "Localizable.xcstrings", catalogJson("Key", {{"de", "innen"}}));
  writeFile(both / "Localizable.xcstrings", catalogJson("Other", {{"de", "oben"}}));
  EXPECT_EQ(lookup(both, "Key"), "Key");
  EXPECT_EQ(lookup(both, "Other"), "oben");
}

TEST(KivoLocalization, ResolvedTextsStayCachedUntilEvicted) {
  const fs::path bundle = kivo::test::makeTempDirectory("bundle");
  writeStrings(bundle, "en", "\"First\" = \"one\";");
  writeStrings(bundle, "fr", "\"First\" = \"un\";");
  {
    LanguageEnvironment environment("en");
    EXPECT_EQ(lookup(bundle, "First"), "one");
  }
  LanguageEnvironment environment("fr");
  EXPECT_EQ(lookup(bundle, "First"), "one");       // a change of preference does not reach cached texts
  EXPECT_EQ(lookup(bundle, "First", "fr"), "un");  // another locale identifier is another entry

  for (int index = 0; index < 8192; ++index) lookup(bundle, "filler-" + std::to_string(index));
  EXPECT_EQ(lookup(bundle, "First"), "un");  // evicted, so resolved again
}

TEST(KivoLocalization, OutsideLanguageCodesNeverBuildAPath) {
  LanguageEnvironment environment("../outside");
  const fs::path root = kivo::test::makeTempDirectory("root");
  const fs::path bundle = root / "bundle";
  writeStrings(bundle, "en", "\"Key\" = \"english\";");
  writeStrings(root, "outside", "\"Key\" = \"escaped\";");  // root/outside.lproj, reachable as bundle/../outside.lproj
  EXPECT_EQ(lookup(bundle, "Key", "../outside"), "english");
  EXPECT_EQ(KivoLocalization::resolvedLocale(Locale{"../outside"}).identifier, "en");
}

TEST(KivoLocalization, PlaceholdersAreFilledInOrderAndOnlyOnce) {
  const struct {
    std::string format;
    std::initializer_list<std::string_view> arguments;
    std::string expected;
  } cases[] = {
      {"Switched from %@ to %@", {"a · m", "b · n"}, "Switched from a · m to b · n"},
      {"Switched to %@", {"%@"}, "Switched to %@"},
      {"%@ isn't downloaded yet (about %@).", {"Qwen"}, "Qwen isn't downloaded yet (about %@)."},
      {"No placeholder", {"x"}, "No placeholder"},
      {"%@%@", {"1", "2"}, "12"},
  };
  for (const auto& c : cases) EXPECT_EQ(KivoLocalization::fillingPlaceholders(c.format, c.arguments), c.expected);
}
