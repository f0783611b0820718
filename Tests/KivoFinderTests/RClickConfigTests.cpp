#include <gtest/gtest.h>

#include <fstream>

#include "KivoFinder/RClickConfig.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kivo_finder {
namespace {

using Type = RClickActionType;

std::vector<std::string> ids(const MenuConfiguration& configuration) {
  std::vector<std::string> result;
  for (const auto& item : configuration.items) result.push_back(item.id);
  return result;
}

MenuConfiguration normalized(const std::string& json) {
  auto config = decodeRClickConfig(json);
  EXPECT_TRUE(config.has_value()) << json;
  return config ? normalizedConfiguration(*config) : MenuConfiguration{};
}

TEST(RClickConfigTest, AnyProblemInTheFileRejectsItWhole) {
  const char* item = R"({"id":"a","type":"copyPath","isEnabled":true})";
  const std::vector<std::string> rejected = {
      "",
      "not json",
      "[]",
      "{}",
      R"({"items":null})",
      R"({"items":{}})",
      R"({"items":[{"id":"a","type":"hideHiddenFiles","isEnabled":true}]})",  // the raw value is listHiddenFiles
      R"({"items":[{"id":"a","type":"CopyPath","isEnabled":true}]})",
      R"({"items":[{"id":"a","type":"copyPath"}]})",
      R"({"items":[{"id":"a","type":"copyPath","isEnabled":"true"}]})",
      R"({"items":[{"id":"a","type":"copyPath","isEnabled":null}]})",
      R"({"items":[{"id":1,"type":"copyPath","isEnabled":true}]})",
      R"({"items":[{"type":"copyPath","isEnabled":true}]})",
      R"({"items":[{"id":"a","type":"copyPath","isEnabled":true,"customTitle":5}]})",
      std::string(R"({"items":[)") + item + R"(,42]})",
      std::string(R"({"items":[)") + item + R"(],"fileTemplates":{}})",
      std::string(R"({"items":[)") + item +
          R"(],"fileTemplates":[{"id":"t","name":"n","extensionName":"e","isEnabled":true}]})",
      std::string(R"({"items":[)") + item +
          R"(],"fileTemplates":[{"id":"t","name":"n","extensionName":null,"content":"","isEnabled":true}]})",
      std::string(R"({"items":[)") + item + R"(]} trailing)",
  };
  for (const auto& json : rejected) EXPECT_FALSE(decodeRClickConfig(json).has_value()) << json;
}

TEST(RClickConfigTest, DecodesExactKeysIgnoresOthersAndEncodesOnlyPresentOptionals) {
  auto config = decodeRClickConfig(
      R"({"items":[{"id":"a","type":"listHiddenFiles","isEnabled":false,"customTitle":"","extra":1},)"
      R"({"id":"b","type":"openInKivo","isEnabled":true,"customTitle":null,"IsEnabled":"x"}],"version":3})");
  ASSERT_TRUE(config);
  ASSERT_EQ(config->items.size(), 2u);
  EXPECT_EQ(config->items[0].type, Type::hideHiddenFiles);
  EXPECT_EQ(config->items[0].customTitle, std::optional<std::string>(""));
  EXPECT_EQ(config->items[1].customTitle, std::nullopt);
  EXPECT_FALSE(config->fileTemplates.has_value());

  const std::string encoded = encodeRClickConfig(*config);
  EXPECT_EQ(encoded.find("fileTemplates"), std::string::npos);
  EXPECT_EQ(encoded.find("customTitle"), encoded.rfind("customTitle"));  // only the entry that has one
  EXPECT_EQ(decodeRClickConfig(encoded), config);

  config->fileTemplates = std::vector<NewFileTemplate>{{"t", "n", "e", "body", true}};
  EXPECT_EQ(decodeRClickConfig(encodeRClickConfig(*config)), config);
}

TEST(RClickConfigTest, NormalisationFillsBlankIdsAndAppendsMissingTypes) {
  // No entries: the ten built-in entries, the first five enabled.
  auto empty = normalized(R"({"items":[]})");
  EXPECT_EQ(empty.items, std::vector<RClickMenuItem>(defaultMenuItems().begin(), defaultMenuItems().end()));
  EXPECT_FALSE(empty.templates.has_value());

  // One disabled copy-path entry stays and keeps the type's place; the other nine follow.
  auto copyOnly = normalized(R"({"items":[{"id":"mine","type":"copyPath","isEnabled":false}]})");
  ASSERT_EQ(copyOnly.items.size(), 10u);
  EXPECT_EQ(copyOnly.items[0].id, "mine");
  const auto copyOnlyIDs = ids(copyOnly);
  EXPECT_EQ(std::count(copyOnlyIDs.begin(), copyOnlyIDs.end(), "default-copy-path"), 0);
  EXPECT_EQ(copyOnly.items[1].id, "default-open-vscode");

  // Blank ids (white space and line breaks) get their position; others stay untouched, blanks included.
  auto blanks = normalized(R"({"items":[{"id":"x","type":"copyPath","isEnabled":true},)"
                           R"({"id":" x ","type":"copyPath","isEnabled":true},)"
                           R"({"id":"  ","type":"newFile","isEnabled":true},)"
                           R"({"id":"\n\t","type":"newFile","isEnabled":true}]})");
  const auto blankIDs = ids(blanks);
  EXPECT_EQ(std::vector<std::string>(blankIDs.begin(), blankIDs.begin() + 4),
            (std::vector<std::string>{"x", " x ", "menu-2", "menu-3"}));
  EXPECT_EQ(blanks.items.size(), 4u + 8u);  // a type listed twice stays twice; eight types are added

  // All ten types, all disabled: exactly those ten.
  std::string all = R"({"items":[)";
  for (int index = 0; index < 10; ++index) {
    if (index) all += ',';
    all += R"({"id":"i)" + std::to_string(index) + R"(","type":")" +
           std::string(toString(static_cast<Type>(index))) + R"(","isEnabled":false})";
  }
  all += "]}";
  EXPECT_EQ(normalized(all).items.size(), 10u);
}

TEST(RClickConfigTest, TemplateCleanUps) {
  struct Case {
    std::string name, extension, cleanedName, cleanedExtension;
  };
  const std::vector<Case> cases = {
      {" a/b:c ", " .tar.gz ", "a_b_c", "targz"},
      {"   ", "*", "新建文件", "txt"},
      {"报告\t", "マーク-ダウン_1", "报告", "マーク-ダウン_1"},
      {std::string("a\0b", 3) + "\x01", "e\xCC\x81", "ab", "e\xCC\x81"},  // a combining mark is kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanedTemplateName(c.name), c.cleanedName) << c.name;
    EXPECT_EQ(cleanedTemplateExtension(c.extension), c.cleanedExtension) << c.extension;
  }

  // Enabled templates are cleaned, a disabled one keeps its name; none in the file stays none.
  auto withTemplates = normalized(
      R"({"items":[],"fileTemplates":[{"id":"1","name":" a/b ","extensionName":".md","content":"# t","isEnabled":true},)"
      R"({"id":"2","name":"a/b","extensionName":"x.y","content":"","isEnabled":false}]})");
  ASSERT_TRUE(withTemplates.templates);
  EXPECT_EQ((*withTemplates.templates)[0], (NewFileTemplate{"1", "a_b", "md", "# t", true}));
  EXPECT_EQ((*withTemplates.templates)[1], (NewFileTemplate{"2", "a/b", "x.y", "", false}));
  EXPECT_FALSE(normalized(R"({"items":[],"fileTemplates":null})").templates.has_value());
  EXPECT_EQ(normalized(R"({"items":[],"fileTemplates":[]})").templates, std::vector<NewFileTemplate>{});
}

TEST(RClickConfigTest, LoadingFallsBackSilentlyForMissingOrBadFiles) {
  const auto folder = test::makeTempDirectory("config");
  const auto file = folder / "RClickConfig.json";
  const MenuConfiguration fallback{
      .items = {fallbackMenuItems().begin(), fallbackMenuItems().end()},
      .templates = std::vector<NewFileTemplate>(defaultFileTemplates().begin(), defaultFileTemplates().end())};
  EXPECT_EQ(loadMenuConfiguration(std::nullopt), fallback);
  EXPECT_EQ(loadMenuConfiguration(file), fallback);  // missing
  EXPECT_EQ(loadMenuConfiguration(folder), fallback);  // a folder cannot be read as a file

  std::ofstream(file) << R"({"items":[{"id":"a","type":"hideHiddenFiles","isEnabled":true}]})";
  EXPECT_EQ(loadMenuConfiguration(file), fallback);
  EXPECT_EQ(ids(fallback).front(), "1");

  std::ofstream(file) << R"({"items":[{"id":"a","type":"deleteFile","isEnabled":true}]})";
  auto loaded = loadMenuConfiguration(file);
  EXPECT_EQ(loaded.items.front().id, "a");
  EXPECT_EQ(loaded.items.size(), 10u);
  EXPECT_FALSE(loaded.templates.has_value());
}

}  // namespace
}  // namespace kivo::kivo_finder

#include "KivoFinder/FinderBundle.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::kivo_finder {
namespace {

TEST(FinderBundleTest, BuiltInValuesAndTheFilesPlace) {
  EXPECT_EQ(acceptedBundleValue(""), std::nullopt);
  EXPECT_EQ(acceptedBundleValue("group.$(TEAM_ID)"), std::nullopt);
  EXPECT_EQ(acceptedBundleValue("kivo"), std::optional<std::string>("kivo"));
  EXPECT_EQ(appGroupIdentifier(), std::optional<std::string>("group.com.vorlane.kivo"));
  EXPECT_EQ(appURLScheme(), std::optional<std::string>("kivo"));
  EXPECT_EQ(configFileURL("group.com.vorlane.kivo"),
            *platform::paths::preferencesDirectory() / "group.com.vorlane.kivo" / "RClickConfig.json");
}

}  // namespace
}  // namespace kivo::kivo_finder
