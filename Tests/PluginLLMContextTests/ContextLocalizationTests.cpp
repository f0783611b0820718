// The context display's texts: an English key in the module's table, the Chinese default where the
// table has no entry. An entry that reads as its key is an entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "KivoUICore/LocalizedKeys.hpp"
#include "PluginLLMContext/ContextLocalization.hpp"
#include "PluginLLMContext/ContextToolbarView.hpp"
#include "PluginLLMContextTests/ContextButtonServices.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using kivo::localization_kit::Locale;
using kivo::plugin_llm_context::localized;
namespace fs = std::filesystem;

// Puts one language variable for a test and the previous value back afterwards.
class LanguageScope {
 public:
  explicit LanguageScope(const char* language) {
    if (const char* old = std::getenv("LANGUAGE")) previous_ = old;
    ::setenv("LANGUAGE", language, 1);
  }
  ~LanguageScope() {
    if (previous_)
      ::setenv("LANGUAGE", previous_->c_str(), 1);
    else
      ::unsetenv("LANGUAGE");
  }

 private:
  std::optional<std::string> previous_;
};

TEST(ContextLocalizationTest, AnEntryEqualToItsKeyIsFoundAndOnlyAMissingOneTakesTheDefault) {
  std::string pattern = (fs::temp_directory_path() / "kivo-context-strings-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(pattern.data()));
  const fs::path bundle = fs::path(pattern) / "KivoChat_PluginLLMContext.bundle";
  fs::create_directories(bundle / "en.lproj");
  std::ofstream(bundle / "en.lproj" / "Localizable.strings") << "\"Context\" = \"Context\";\n\"Min\" = \"Lowest\";\n";
  const LanguageScope english("en");
  const Locale locale{"en"};
  EXPECT_EQ(localized("Context", "上下文", bundle, locale), "Context");
  EXPECT_EQ(localized("Min", "最小", bundle, locale), "Lowest");
  EXPECT_EQ(localized("Max", "最大", bundle, locale), "最大");
  EXPECT_EQ(localized("Context", "上下文", std::nullopt, locale), "上下文");
  EXPECT_EQ(localized("Context", "上下文", fs::path(pattern) / "Missing.bundle", locale), "上下文");
  fs::remove_all(pattern);
}

// A text looked up on another thread while the program ends (a compaction's notice, say) neither
// crashes the exit nor is crashed by it: each child below looks up new keys on a thread as it exits.
TEST(ContextLocalizationTest, ALookupOnAnotherThreadOutlivesTheExitHandlers) {
  kivo::test::expectEachChildExitsWhileThisRuns(24, [] {
    for (int n = 0;; ++n) localized("Key " + std::to_string(n), "默认");
  });
}

// The module's own folder (the programs get a copy beside them).
TEST(ContextLocalizationTest, TheShippedTableHoldsTheEnglishKeysAndTheChineseTexts) {
  const fs::path bundle = KIVO_CONTEXT_RESOURCES;
  ASSERT_TRUE(fs::exists(bundle / "Localizable.xcstrings"));
  struct Case {
    const char* key;
    const char* english;
    const char* chinese;
  };
  for (const Case& c : {Case{"Context: Unknown", "Context: Unknown", "上下文：未知"},
                        Case{"~%@ (estimated)", "~%@ (estimated)", "~%@（估算）"},
                        Case{"%lld compactions", "%lld compactions", "%lld 次压缩"},
                        Case{"Save as image", "Save as image", "保存为图片"}}) {
    {
      const LanguageScope english("en");
      EXPECT_EQ(localized(c.key, c.chinese, bundle, Locale{"en"}), c.english) << c.key;
    }
    const LanguageScope chinese("zh_CN");
    EXPECT_EQ(localized(c.key, "-", bundle, Locale{"zh_CN"}), c.chinese) << c.key;
  }
}

// The label's two figures go through the application's table as one "%@/%@" text.
TEST(ContextLocalizationTest, TheLabelsFiguresAreAnApplicationTableText) {
  using kivo::plugin_llm_context::ContextButtonLabel;
  using kivo::plugin_llm_context::testing::snapshot;
  auto previous = kivo::ui_core::installLocalizedKeyLookup(
      [](std::string_view key) { return key == "%@/%@" ? std::string("%@ of %@") : std::string(key); });
  EXPECT_EQ(ContextButtonLabel::make(snapshot(200000, 12345), 0).text, "13K of 200K");
  kivo::ui_core::installLocalizedKeyLookup({});
  EXPECT_EQ(ContextButtonLabel::make(snapshot(200000, 12345), 0).text, "13K/200K");
  kivo::ui_core::installLocalizedKeyLookup(std::move(previous));
}

}  // namespace
