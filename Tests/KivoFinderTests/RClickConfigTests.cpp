/*
 * Checks the path from a JSON menu file to the menu that is shown: strict decoding with a
 * described problem, normalisation that fills in ids and missing types, loading with size limits
 * and a built-in fallback, and a source that rereads the file after a change. The early tests work
 * on strings in memory. The later ones write real files into a temporary directory and capture the
 * "finder" log, because whether a line is logged, and how often, is part of the behaviour being
 * held. A last test covers the bundle values and the path at which the file is expected.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "KivoFinder/FinderSync.hpp"
#include "KivoFinder/RClickConfig.hpp"
#include "Support/LogCapture.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kivo_finder {
namespace {

namespace fs = std::filesystem;
using Type = RClickActionType;

// Gives the ids in menu order, so one comparison covers both which entries are present and where
// they stand.
std::vector<std::string> ids(const MenuConfiguration& configuration) {
  std::vector<std::string> result;
  for (const auto& item : configuration.items) result.push_back(item.id);
  return result;
}

// Decodes and then normalises, the two steps a loaded file goes through. If decoding fails the
// test is marked as failed, and an empty configuration is returned so that the empty optional is
// not dereferenced.
MenuConfiguration normalized(const std::string& json) {
  auto config = decodeRClickConfig(json);
  EXPECT_TRUE(config.has_value()) << json;
  return config ? normalizedConfiguration(*config) : MenuConfiguration{};
}

TEST(RClickConfigTest, AnyProblemInTheFileRejectsItWhole) {
  // A valid entry. The cases built around it can be rejected only for what follows it, which shows
  // that one bad neighbour, template list or trailing word costs the good entry too.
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
      R"({"items":[],"n":1e999})",  // a number no double holds
  };
  for (const auto& json : rejected) EXPECT_FALSE(decodeRClickConfig(json).has_value()) << json;
}

// Compares the whole message, so wording and position are both fixed. Entry positions count from
// 0: a bad second entry is reported as items[1]. Byte positions count from 1: the ten bytes of
// {"items":[ are read and the missing value is reported at byte 11.
TEST(RClickConfigTest, ARejectedFileSaysWhereItsProblemLies) {
  const std::string item = R"({"id":"a","type":"copyPath","isEnabled":true})";
  struct Case {
    std::string json;
    std::string problem;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"items":[)",
            "第 11 字节处不是合法的 JSON：parse error at line 1, column 11: syntax error while parsing "
            "value - unexpected end of input; expected '[', '{', or a literal"},
           {"[]", "应为对象，却是 array"},
           {R"({"items":[],"n":-1e999})", "不是合法的 JSON：number overflow parsing '-1e999'"},
           {"{}", "缺少 \"items\""},
           {R"({"items":null})", "\"items\" 应为数组，却是 null"},
           {R"({"items":[)" + item + R"(,{"id":"b","type":"hideHiddenFiles","isEnabled":true}]})",
            "items[1]：\"type\" 的值 \"hideHiddenFiles\" 不是已知的类型"},
           {R"({"items":[{"id":"a","type":"copyPath","isEnabled":"true"}]})",
            "items[0]：\"isEnabled\" 应为布尔值，却是 string"},
           {R"({"items":[{"type":"copyPath","isEnabled":true}]})", "items[0]：缺少 \"id\""},
           {R"({"items":[)" + item + R"(,42]})", "items[1]：应为对象，却是 number"},
           {R"({"items":[{"id":"a","type":"copyPath","isEnabled":true,"customTitle":5}]})",
            "items[0]：\"customTitle\" 应为字符串，却是 number"},
           {R"({"items":[],"fileTemplates":{}})", "\"fileTemplates\" 应为数组，却是 object"},
           {R"({"items":[],"fileTemplates":[{"id":"t","name":"n","extensionName":"e","isEnabled":true}]})",
            "fileTemplates[0]：缺少 \"content\""},
       }) {
    // Declared inside the loop so that each case starts with an empty text and cannot pass on the
    // message of the case before.
    std::string problem;
    EXPECT_FALSE(decodeRClickConfig(c.json, problem).has_value()) << c.json;
    EXPECT_EQ(problem, c.problem) << c.json;
  }
}

TEST(RClickConfigTest, DecodesExactKeysIgnoresOthersAndEncodesOnlyPresentOptionals) {
  // The wrongly cased "IsEnabled" holds a string, which would be rejected as a non-boolean if keys
  // were matched without regard to case. Decoding succeeds, so it counts as one more unknown key,
  // like "extra" and "version".
  auto config = decodeRClickConfig(
      R"({"items":[{"id":"a","type":"listHiddenFiles","isEnabled":false,"customTitle":"","extra":1},)"
      R"({"id":"b","type":"openInKivo","isEnabled":true,"customTitle":null,"IsEnabled":"x"}],"version":3})");
  ASSERT_TRUE(config);
  ASSERT_EQ(config->items.size(), 2u);
  // The file's word differs from the enumerator's name: "listHiddenFiles" in JSON is
  // hideHiddenFiles in code.
  EXPECT_EQ(config->items[0].type, Type::hideHiddenFiles);
  // An empty title is a value and stays distinct from null, which decodes to no title at all.
  EXPECT_EQ(config->items[0].customTitle, std::optional<std::string>(""));
  EXPECT_EQ(config->items[1].customTitle, std::nullopt);
  EXPECT_FALSE(config->fileTemplates.has_value());

  const std::string encoded = encodeRClickConfig(*config);
  EXPECT_EQ(encoded.find("fileTemplates"), std::string::npos);
  // The first and last occurrence coincide when the key is written once. They would also coincide
  // if it were not written at all; the round trip below rules that out, since the empty title has
  // to come back.
  EXPECT_EQ(encoded.find("customTitle"), encoded.rfind("customTitle"));  // only the entry that has one
  EXPECT_EQ(decodeRClickConfig(encoded), config);

  // The first round trip had no templates, so this one covers the optional list when it is
  // present.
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
  // The type counts as present although its entry is disabled. Adding the built-in entry as well
  // would bring back an item the user had switched off.
  EXPECT_EQ(std::count(copyOnlyIDs.begin(), copyOnlyIDs.end(), "default-copy-path"), 0);
  EXPECT_EQ(copyOnly.items[1].id, "default-open-vscode");

  // Blank ids (white space and line breaks) get their position; others stay untouched, blanks included.
  auto blanks = normalized(R"({"items":[{"id":"x","type":"copyPath","isEnabled":true},)"
                           R"({"id":" x ","type":"copyPath","isEnabled":true},)"
                           R"({"id":"  ","type":"newFile","isEnabled":true},)"
                           R"({"id":"\n\t","type":"newFile","isEnabled":true}]})");
  // The number in a filled-in id is the entry's index from 0, so the blank third and fourth
  // entries become menu-2 and menu-3. " x " is not trimmed and therefore remains different from
  // "x".
  const auto blankIDs = ids(blanks);
  EXPECT_EQ(std::vector<std::string>(blankIDs.begin(), blankIDs.begin() + 4),
            (std::vector<std::string>{"x", " x ", "menu-2", "menu-3"}));
  EXPECT_EQ(blanks.items.size(), 4u + 8u);  // a type listed twice stays twice; eight types are added

  // All ten types, all disabled: exactly those ten.
  std::string all = R"({"items":[)";
  // Relies on the enumerators running from 0 to 9 without gaps and on toString giving the word the
  // decoder accepts. A type left out by this loop would be appended as missing and push the size
  // past ten.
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
  // Names are trimmed, "/" and ":" become "_", and control characters are dropped. Each leading
  // dot is then replaced: "../../evil:name" first gives ".._.._evil_name" and ends as
  // "___.._evil_name", with the inner dots kept. Extensions lose their dots altogether, so
  // ".tar.gz" becomes "targz". Whatever has nothing left gets a default, as "*" does with "txt".
  // The explicit length 3 is needed because a plain literal would end at the zero byte.
  const std::vector<Case> cases = {
      {" a/b:c ", " .tar.gz ", "a_b_c", "targz"},
      {"   ", "*", "新建文件", "txt"},
      {"报告\t", "マーク-ダウン_1", "报告", "マーク-ダウン_1"},
      {std::string("a\0b", 3) + "\x01", "e\xCC\x81", "ab", "e\xCC\x81"},  // a combining mark is kept
      // No leading ".": the file would be hidden, and ".." names no file.
      {"../../evil:name", "md", "___.._evil_name", "md"},
      {" .env", "txt", "_env", "txt"},
      {"..", "txt", "__", "txt"},
      {"a.b.", "txt", "a.b.", "txt"},
  };
  // Name and extension are cleaned independently, so a row may pair two unrelated inputs.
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
  // Both fields of the disabled template stay as written, even the "/" and the dot that cleaning
  // would remove.
  EXPECT_EQ((*withTemplates.templates)[1], (NewFileTemplate{"2", "a/b", "x.y", "", false}));
  EXPECT_FALSE(normalized(R"({"items":[],"fileTemplates":null})").templates.has_value());
  // An empty list is kept as an empty list and not turned into "none", unlike null in the line
  // above.
  EXPECT_EQ(normalized(R"({"items":[],"fileTemplates":[]})").templates, std::vector<NewFileTemplate>{});
}

TEST(RClickConfigTest, LoadingFallsBackSilentlyForMissingFilesAndLogsAFileThatDoesNotDecodeOnce) {
  const auto folder = test::makeTempDirectory("config");
  const auto file = folder / "RClickConfig.json";
  const MenuConfiguration fallback{
      .items = {fallbackMenuItems().begin(), fallbackMenuItems().end()},
      .templates = std::vector<NewFileTemplate>(defaultFileTemplates().begin(), defaultFileTemplates().end())};
  // Capturing starts before the first load, so the silence of the three cases below is checked as
  // well.
  test::LogCapture log(test::LogCapture::category("finder"));
  EXPECT_EQ(loadMenuConfiguration(std::nullopt), fallback);
  EXPECT_EQ(loadMenuConfiguration(file), fallback);  // missing
  EXPECT_EQ(loadMenuConfiguration(folder), fallback);  // a folder cannot be read as a file
  EXPECT_TRUE(log.texts().empty());

  // Read again only when it changed, a file that does not decode is logged once.
  std::ofstream(file) << R"({"items":[{"id":"a","type":"hideHiddenFiles","isEnabled":true}]})";
  // One source is asked twice: the unchanged file must give the fallback both times but a single
  // log line.
  MenuConfigurationSource source(file);
  EXPECT_EQ(*source.current(), fallback);
  EXPECT_EQ(*source.current(), fallback);
  EXPECT_EQ(ids(fallback).front(), "1");
  // The line carries the decoder's problem text, while the path appears as <private>.
  EXPECT_EQ(log.texts(),
            std::vector<std::string>{FinderSync::t() + "配置文件 <private> 无法解码（items[0]：\"type\" 的值 "
                                                       "\"hideHiddenFiles\" 不是已知的类型），改用内置菜单"});

  std::ofstream(file) << R"({"items":[{"id":"a","type":"deleteFile","isEnabled":true}]})";
  auto loaded = loadMenuConfiguration(file);
  EXPECT_EQ(loaded.items.front().id, "a");
  EXPECT_EQ(loaded.items.size(), 10u);
  // A file that decodes but has no templates yields none. The default templates belong to the
  // fallback and are not mixed into a usable file.
  EXPECT_FALSE(loaded.templates.has_value());
}

// A file of `items` copy-path entries with custom titles "e<n>" and `templates` templates "t<n>",
// each template's content `padding` bytes long.
std::string largeConfig(std::size_t items, std::size_t templates, std::size_t padding = 0) {
  // The numbered titles and names show which entries survive a cut. All templates share the id
  // "t", so loading must accept duplicates. An "x" needs no escaping in JSON, so with one template
  // each unit of padding makes the file exactly one byte longer.
  std::string json = R"({"items":[)";
  for (std::size_t index = 0; index < items; ++index) {
    if (index) json += ',';
    json += R"({"id":"i)" + std::to_string(index) + R"(","type":"copyPath","isEnabled":true,"customTitle":"e)" +
            std::to_string(index) + R"("})";
  }
  json += R"(],"fileTemplates":[)";
  for (std::size_t index = 0; index < templates; ++index) {
    if (index) json += ',';
    json += R"({"id":"t","name":"t)" + std::to_string(index) + R"(","extensionName":"txt","content":")" +
            std::string(padding, 'x') + R"(","isEnabled":true})";
  }
  return json + "]}";
}

TEST(RClickConfigTest, LargeFilesAreBoundedAndTheRestDroppedWithOneLogLine) {
  const auto folder = test::makeTempDirectory("config");
  const auto file = folder / "RClickConfig.json";
  const MenuConfiguration fallback{
      .items = {fallbackMenuItems().begin(), fallbackMenuItems().end()},
      .templates = std::vector<NewFileTemplate>(defaultFileTemplates().begin(), defaultFileTemplates().end())};

  // 3 000 entries and 50 templates: the first 20 of each, then the nine built-in entries of the
  // types the kept entries lack.
  {
    // Each block opens its own capture, so its line count starts from zero.
    test::LogCapture log(test::LogCapture::category("finder"));
    std::ofstream(file) << largeConfig(3000, 50);
    const auto loaded = loadMenuConfiguration(file);
    ASSERT_EQ(loaded.items.size(), maximumConfigItems + 9);
    // Numbering starts at 0, so the twentieth and last kept entry is "e19"; the cut keeps the
    // front of the list in file order.
    EXPECT_EQ(loaded.items[maximumConfigItems - 1].customTitle, "e19");
    EXPECT_EQ(loaded.items[maximumConfigItems].id, "default-open-vscode");
    ASSERT_TRUE(loaded.templates.has_value());
    ASSERT_EQ(loaded.templates->size(), maximumConfigTemplates);
    EXPECT_EQ(loaded.templates->back().name, "t19");
    ASSERT_EQ(log.texts().size(), 1u);
    // The message reports how many the file held, not how many were kept.
    EXPECT_NE(log.texts()[0].find("3000 个菜单项和 50 个模板"), std::string::npos) << log.texts()[0];
  }
  // At the limits nothing is dropped or logged; one entry more is.
  {
    test::LogCapture log(test::LogCapture::category("finder"));
    std::ofstream(file) << largeConfig(maximumConfigItems, maximumConfigTemplates);
    EXPECT_EQ(loadMenuConfiguration(file).templates->size(), maximumConfigTemplates);
    EXPECT_TRUE(log.texts().empty());
    // With one entry too many, the slot just after the limit holds the first appended built-in
    // entry instead of the file's own. The log was empty until here, so the one line counted below
    // comes from this load.
    std::ofstream(file) << largeConfig(maximumConfigItems + 1, 0);
    EXPECT_EQ(loadMenuConfiguration(file).items[maximumConfigItems].id, "default-open-vscode");
    EXPECT_EQ(log.texts().size(), 1u);
  }
  // A file over the size limit is not decoded at all: the built-in menu, and one line. One at the
  // limit is used.
  {
    test::LogCapture log(test::LogCapture::category("finder"));
    std::string json = largeConfig(1, 1, 0);
    // The unpadded text fixes the overhead of one entry and one template. Padding by the remainder
    // brings the file to exactly the limit, which the size check confirms before the load is
    // judged.
    const std::size_t room = maximumConfigFileSize - json.size();
    std::ofstream(file) << largeConfig(1, 1, room);
    ASSERT_EQ(fs::file_size(file), maximumConfigFileSize);
    EXPECT_EQ(loadMenuConfiguration(file).templates->front().content.size(), room);
    std::ofstream(file) << largeConfig(1, 1, room + 1);
    EXPECT_EQ(loadMenuConfiguration(file), fallback);
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_NE(log.texts()[0].find(std::to_string(maximumConfigFileSize + 1) + " 字节"), std::string::npos);
    EXPECT_EQ(log.texts()[0].find(file.string()), std::string::npos);  // the path is private
  }
  // A FIFO in the file's place is no configuration, and reading it does not wait for a writer.
  fs::remove(file);
  // The regular file has to be removed first, since mkfifo fails on an existing path. Opening a
  // FIFO for reading normally blocks until a writer appears, so a plain blocking open would hang
  // the test here.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(loadMenuConfiguration(file), fallback);
}

TEST(RClickConfigTest, TheFileIsReadAgainOnlyWhenItChanged) {
  const auto folder = test::makeTempDirectory("config");
  const auto file = folder / "RClickConfig.json";
  MenuConfigurationSource source(file);
  const auto firstItem = [&] { return source.current()->items.front().id; };

  EXPECT_EQ(firstItem(), "1");  // missing: the fallback, and again without reading
  EXPECT_EQ(firstItem(), "1");
  // A missing file counts as one read, and its absence is remembered like any other state.
  EXPECT_EQ(source.reads(), 1u);

  std::ofstream(file) << R"({"items":[{"id":"a","type":"copyPath","isEnabled":true}]})";
  EXPECT_EQ(firstItem(), "a");
  const auto kept = source.current();
  EXPECT_EQ(source.current(), kept);  // the same configuration, not read again
  EXPECT_EQ(source.reads(), 2u);

  // Same size, another time of modification.
  const auto written = fs::last_write_time(file);
  std::ofstream(file) << R"({"items":[{"id":"b","type":"copyPath","isEnabled":true}]})";
  // "a" and "b" are equally long, so the time is the one thing here that tells the two versions
  // apart by size and time.
  fs::last_write_time(file, written + std::chrono::seconds(3));
  EXPECT_EQ(firstItem(), "b");
  // Same time of modification, another size.
  std::ofstream(file) << R"({"items":[{"id":"cc","type":"copyPath","isEnabled":true}]})";
  fs::last_write_time(file, written + std::chrono::seconds(3));
  EXPECT_EQ(firstItem(), "cc");
  // Replaced by another file (the desktop application writes it atomically) of the same size and time.
  const auto replacement = folder / "replacement.json";
  std::ofstream(replacement) << R"({"items":[{"id":"dd","type":"copyPath","isEnabled":true}]})";
  // Set before the rename, which keeps it. "dd" is as long as "cc", so size and time both match
  // the old file and the change has to be noticed by the file's identity.
  fs::last_write_time(replacement, written + std::chrono::seconds(3));
  fs::rename(replacement, file);
  EXPECT_EQ(firstItem(), "dd");
  // One read for each state so far: missing, "a", "b", "cc" and "dd".
  EXPECT_EQ(source.reads(), 5u);

  fs::remove(file);
  EXPECT_EQ(firstItem(), "1");
  EXPECT_EQ(firstItem(), "1");
  // Removal is a change too and costs one read; the second call finds the file still missing and
  // does not try again.
  EXPECT_EQ(source.reads(), 6u);
  // Without any path the source still offers a full menu of ten entries.
  MenuConfigurationSource none(std::nullopt);
  EXPECT_EQ(none.current()->items.size(), 10u);
}

}  // namespace
}  // namespace kivo::kivo_finder

#include "KivoFinder/FinderBundle.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::kivo_finder {
namespace {

TEST(FinderBundleTest, BuiltInValuesAndTheFilesPlace) {
  EXPECT_EQ(acceptedBundleValue(""), std::nullopt);
  // A value that still contains an unexpanded $(...) placeholder is refused like an empty one, so
  // it cannot end up as part of a path.
  EXPECT_EQ(acceptedBundleValue("group.$(TEAM_ID)"), std::nullopt);
  EXPECT_EQ(acceptedBundleValue("kivo"), std::optional<std::string>("kivo"));
  EXPECT_EQ(appGroupIdentifier(), std::optional<std::string>("group.com.vorlane.kivo"));
  EXPECT_EQ(appURLScheme(), std::optional<std::string>("kivo"));
  // The expected path starts from the preferences directory found at run time, so the check does
  // not depend on the user's home folder. The group identifier forms a folder of its own between
  // that directory and the file.
  EXPECT_EQ(configFileURL("group.com.vorlane.kivo"),
            *platform::paths::preferencesDirectory() / "group.com.vorlane.kivo" / "RClickConfig.json");
}

}  // namespace
}  // namespace kivo::kivo_finder
