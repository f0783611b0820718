#include <gtest/gtest.h>

#include "KivoLocalizationKit/StringCatalog.hpp"
#include "KivoLocalizationKit/StringsFile.hpp"

using namespace kivo::localization_kit;

TEST(StringsTable, ReadsEntriesCommentsAndEscapes) {
  const std::string text =
      "\xEF\xBB\xBF/* A block\n comment */\n"
      "\"greeting\" = \"Hello, \\\"you\\\"\";  // trailing comment\n"
      "// a line comment\n"
      "\"multi\"=\"a\\nb\\tc\\\\d\";\n"
      "\"unicode\" = \"\\U4F60\\U597D \\UD83D\\UDE00\";\n"
      "\"greeting\" = \"Hi\";\n";
  auto table = parseStringsTable(text);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->size(), 3u);
  EXPECT_EQ(table->at("greeting"), "Hi");
  EXPECT_EQ(table->at("multi"), "a\nb\tc\\d");
  EXPECT_EQ(table->at("unicode"), "你好 😀");
}

TEST(StringsTable, MalformedTextGivesNoTable) {
  for (const char* text :
       {"\"a\" = \"b\"", "\"a\" \"b\";", "\"a\" = \"b;", "/* open", "a = b;", "\"a\" = \"\\U12\";"}) {
    EXPECT_FALSE(parseStringsTable(text).has_value()) << text;
  }
  EXPECT_EQ(parseStringsTable("  /* only a comment */ ")->size(), 0u);
}

TEST(StringCatalog, TakesStringUnitsOfTheTenLanguagesAndSkipsOtherShapes) {
  const char* json = R"({
    "sourceLanguage": "en", "version": "1.0",
    "strings": {
      "Save": {"localizations": {
        "en": {"stringUnit": {"state": "translated", "value": "Save"}},
        "zh-Hans": {"stringUnit": {"value": "保存"}},
        "pt-BR": {"stringUnit": {"value": "Salvar"}},
        "ja": {"variations": {"plural": {}}},
        "de": {"stringUnit": {"value": 5}}
      }},
      "NoLocalizations": {"comment": "x"},
      "Broken": 3,
      "Open": {"localizations": {"fr": {"stringUnit": {"value": "Ouvrir"}}}}
    }
  })";
  const StringCatalog catalog = parseStringCatalog(json);
  ASSERT_EQ(catalog.size(), catalogLanguages.size());
  EXPECT_EQ(catalog.at("en").at("Save"), "Save");
  EXPECT_EQ(catalog.at("zh-Hans").at("Save"), "保存");
  EXPECT_EQ(catalog.at("fr").at("Open"), "Ouvrir");
  EXPECT_TRUE(catalog.at("ja").empty());
  EXPECT_TRUE(catalog.at("de").empty());
  EXPECT_FALSE(catalog.count("pt-BR"));
}

TEST(StringCatalog, UnusableDocumentsGiveTheEmptyCatalog) {
  for (const char* json : {"", "not json", "[]", "{}", R"({"strings": []})", R"({"strings": {"a": )"}) {
    EXPECT_TRUE(parseStringCatalog(json).empty()) << json;
  }
}
