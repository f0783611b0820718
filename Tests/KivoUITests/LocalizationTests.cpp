/*
 * Checks how the view library finds a text: the user's languages become an ordered list, each
 * language is tried in its strings folder and then in the catalog, and the key itself is the last
 * resort. The tests write small bundles to temporary directories and set the preferred languages
 * through LanguageEnvironment scopes before they ask. resolveUIString works the answer out at each
 * call, while localizedUIString remembers it, so the order of calls matters in the cache test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoLocalizationKitTests/LocalizationEnvironment.hpp"
#include "KivoUI/Foundation/AppBundleInfo.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kivo_ui {
namespace {

namespace fs = std::filesystem;
using Languages = std::vector<std::string>;

void writeFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the contents are written out
  // before a lookup reads them. An existing file is replaced, which the cache test uses to change
  // a translation.
  std::ofstream(path, std::ios::binary) << contents;
}

// A bundle whose catalog translates into English, Simplified Chinese and German, with a French
// language folder beside it.
fs::path makeBundle() {
  const fs::path bundle = kivo::test::makeTempDirectory("ui-bundle");
  writeFile(bundle / "Localizable.xcstrings", R"({"sourceLanguage": "en", "version": "1.0", "strings": {
    "Hello": {"localizations": {
      "en": {"stringUnit": {"state": "translated", "value": "Hello EN"}},
      "zh-Hans": {"stringUnit": {"state": "translated", "value": "你好"}},
      "de": {"stringUnit": {"state": "translated", "value": "Hallo"}}}},
    "Only German": {"localizations": {"de": {"stringUnit": {"value": "Nur Deutsch"}}}},
    "Files": {"localizations": {
      "zh-Hans": {"variations": {"plural": {"other": {"stringUnit": {"value": "文件"}}}}},
      "en": {"stringUnit": {"value": "Files EN"}}}},
    "Blank": {"localizations": {"zh-Hans": {"stringUnit": {"value": ""}}, "en": {"stringUnit": {"value": "x"}}}}
  }})");
  writeFile(bundle / "fr-FR.lproj" / "Localizable.strings", "\"Hello\" = \"Bonjour\";\n\"Vide\" = \"\";\n");
  return bundle;
}

TEST(KivoUILocalization, LanguageListOffersEnglishAndTheChineseCatalogs) {
  // English closes every list, as the last language before the key. Underscores become hyphens
  // (ja_JP gives ja-JP), zh_CN turns into zh-Hans, and zh-HK stays first but brings the other
  // traditional catalogs after it.
  const struct {
    const char* languages;
    const char* locale;
    Languages expected;
  } cases[] = {
      {"zh-Hant-TW:en-US", "en_US", {"zh-Hant", "zh-TW", "zh-HK", "en"}},
      {"zh-HK", "", {"zh-HK", "zh-Hant", "zh-TW", "en"}},
      {"zh", "", {"zh-Hans", "en"}},
      {"zh_CN", "", {"zh-Hans", "en"}},
      {"zh-SG", "", {"zh-SG", "en"}},
      {"fr-FR", "fr_FR", {"fr-FR", "en"}},  // no catalog rule shortens other languages
      {"de:ja_JP", "", {"de", "ja-JP", "en"}},
  };
  for (const auto& c : cases) {
    LanguageEnvironment environment(c.languages, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(resolveCatalogLanguage(Locale{c.locale}), c.expected) << c.languages;
  }
}

TEST(KivoUILocalization, FolderThenCatalogPerLanguageThenTheKey) {
  const fs::path bundle = makeBundle();
  const auto resolve = [&](const char* languages, const char* key) {
    // Lives until the return value is made, so each lookup sees its own language list. The
    // uncached resolver keeps one check from answering for another.
    LanguageEnvironment environment(languages, std::nullopt, std::nullopt, std::nullopt);
    return resolveUIString(key, bundle, "Localizable", Locale{});
  };
  EXPECT_EQ(resolve("fr-FR", "Hello"), "Bonjour");
  EXPECT_EQ(resolve("fr-FR", "Vide"), "");  // an empty translation is a translation
  EXPECT_EQ(resolve("zh-Hans", "Hello"), "你好");
  EXPECT_EQ(resolve("zh-Hans", "Blank"), "");
  EXPECT_EQ(resolve("zh-Hans", "Files"), "Files EN");  // variations only: the next language
  // German is kept out of the view library's catalog, whatever the user prefers.
  EXPECT_EQ(resolve("de", "Only German"), "Only German");
  // The catalog does hold "Hallo" for this key, but German is passed over and English comes next.
  EXPECT_EQ(resolve("de", "Hello"), "Hello EN");
  EXPECT_EQ(resolve("zh-Hans", "Nowhere"), "Nowhere");
}

TEST(KivoUILocalization, ResultsAreCachedApartFromTheOtherModulesLookups) {
  const fs::path bundle = makeBundle();
  LanguageEnvironment environment("de", std::nullopt, std::nullopt, std::nullopt);
  const Locale locale{"de_DE"};
  // The other module is asked first with the same key, locale and bundle, and it does offer
  // German. A cache shared by both would answer "Hallo" on the next line.
  EXPECT_EQ(localization_kit::KivoLocalization::localizedString("Hello", locale, bundle, "Localizable"), "Hallo");
  EXPECT_EQ(localizedUIString("Hello", bundle, locale), "Hello EN");

  // Once resolved, a text is answered from the cache: a changed folder reaches only the uncached
  // resolution.
  LanguageEnvironment french("fr-FR", std::nullopt, std::nullopt, std::nullopt);
  // This call stores the empty text. An empty result has to count as a cached one, or the call
  // after the file changes would read "plein".
  EXPECT_EQ(localizedUIString("Vide", bundle, Locale{"fr_FR"}), "");
  writeFile(bundle / "fr-FR.lproj" / "Localizable.strings", "\"Vide\" = \"plein\";\n");
  EXPECT_EQ(localizedUIString("Vide", bundle, Locale{"fr_FR"}), "");
  EXPECT_EQ(resolveUIString("Vide", bundle, "Localizable", Locale{"fr_FR"}), "plein");
}

TEST(KivoUILocalization, ABundleWithoutCatalogStillServesItsFolders) {
  const fs::path bundle = kivo::test::makeTempDirectory("ui-folders-only");
  writeFile(bundle / "zh-Hans.lproj" / "Localizable.strings", "\"Copy\" = \"复制\";\n");
  // zh-CN leads to zh-Hans, the name of the folder written above.
  LanguageEnvironment environment("zh-CN", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(localizedUIString("Copy", bundle, Locale{}), "复制");
  EXPECT_EQ(localizedUIString("Paste", bundle, Locale{}), "Paste");
}

TEST(KivoUILocalization, TheLibrarysOwnTexts) {
  // No resource folder beside the test program: the library logs that once and shows its keys.
  EXPECT_EQ(moduleBundle(), std::nullopt);
  EXPECT_EQ(localizedUIString("Select a setting", Locale{"zh_CN"}), "Select a setting");

  LanguageEnvironment environment("zh-Hans", std::nullopt, std::nullopt, std::nullopt);
  // Passing the resource folder explicitly goes round moduleBundle, which finds nothing here, so
  // the library's real translations are checked.
  EXPECT_EQ(localizedUIString("Choose a setting from the sidebar", KIVO_UI_RESOURCES, Locale{}),
            "从侧边栏选择一项设置");
  // Takes over from the zh-Hans scope, which is still alive, for the last check.
  LanguageEnvironment traditional("zh-TW", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(localizedUIString("Select a setting", KIVO_UI_RESOURCES, Locale{}), "選擇一項設定");
}

}  // namespace
}  // namespace kivo::kivo_ui
