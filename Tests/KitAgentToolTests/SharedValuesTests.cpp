#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitAgentTool/CommandRiskLevel.hpp"
#include "KitAgentTool/KitAgentToolLocalization.hpp"
#include "KitAgentTool/LanguagePreference.hpp"
#include "KitAgentTool/ProjectConfigDirectory.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::kit_agent_tool;
using kivo::localization_kit::Locale;
namespace fs = std::filesystem;
namespace json = kivo::platform::json;

namespace {

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

}  // namespace

TEST(CommandRiskLevelTest, TextsLabelsAndExplanations) {
  struct Case {
    CommandRiskLevel level;
    const char* text;
    const char* label;
    std::optional<std::string_view> explanation;
  };
  const std::vector<Case> cases = {
      {CommandRiskLevel::safe, "safe", "安全", std::nullopt},
      {CommandRiskLevel::low, "low", "低风险", "此操作只读取信息，不会修改文件"},
      {CommandRiskLevel::medium, "medium", "中风险", "此操作可能修改文件或访问网络"},
      {CommandRiskLevel::high, "high", "高风险", "此操作可能造成数据丢失或系统更改"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toString(c.level), c.text);
    EXPECT_EQ(commandRiskLevelFromString(c.text), c.level);
    EXPECT_EQ(displayName(c.level), c.label);
    EXPECT_EQ(explanation(c.level), c.explanation);
    EXPECT_EQ(isHigh(c.level), c.level == CommandRiskLevel::high);
    EXPECT_EQ(json::dump(json::Json(c.level)), std::string("\"") + c.text + "\"");
    EXPECT_EQ(json::decode<CommandRiskLevel>(json::Json(c.text)), c.level);
  }
  EXPECT_EQ(commandRiskLevelFromString("High"), std::nullopt);
  EXPECT_THROW(json::decode<CommandRiskLevel>(json::Json("critical")), json::JsonError);
  EXPECT_THROW(json::decode<CommandRiskLevel>(json::Json(2)), json::JsonError);
}

TEST(LanguagePreferenceTest, LocalesBeginningWithZhAreChinese) {
  const std::vector<std::pair<const char*, LanguagePreference>> cases = {
      {"zh_CN", LanguagePreference::chinese}, {"zh-Hant-TW", LanguagePreference::chinese},
      {"ZH", LanguagePreference::chinese},    {"zh_TW.UTF-8", LanguagePreference::chinese},
      {"en_US", LanguagePreference::english}, {"ja_JP", LanguagePreference::english},
      {"", LanguagePreference::english},      {"C", LanguagePreference::english},
  };
  for (const auto& [identifier, expected] : cases) {
    EXPECT_EQ(languagePreference(Locale{identifier}), expected) << identifier;
  }
}

TEST(LanguagePreferenceTest, CasesCarryTheirTextsAndLocales) {
  EXPECT_EQ(id(LanguagePreference::chinese), "zh");
  EXPECT_EQ(id(LanguagePreference::english), "en");
  EXPECT_EQ(locale(LanguagePreference::chinese), Locale{"zh-Hans"});
  EXPECT_EQ(locale(LanguagePreference::english), Locale{"en"});
  EXPECT_EQ(promptInstruction(LanguagePreference::chinese), "语言偏好: 中文 (用户偏好中文，请用中文回复)");
  EXPECT_EQ(promptInstruction(LanguagePreference::english), "User Language: English (User prefers English)");
  EXPECT_EQ(languagePreferenceFromString("zh"), LanguagePreference::chinese);
  EXPECT_EQ(languagePreferenceFromString("zh-Hans"), std::nullopt);
  EXPECT_EQ(json::decode<LanguagePreference>(json::Json("en")), LanguagePreference::english);
  EXPECT_THROW(json::decode<LanguagePreference>(json::Json("english")), json::JsonError);
  // No translation is installed beside the test executable: the key is shown.
  EXPECT_EQ(displayName(LanguagePreference::chinese), "Chinese");
  EXPECT_EQ(displayName(LanguagePreference::english), "English");
}

TEST(KitAgentToolLocalizationTest, LooksKeysUpInTheBundlesLocalizableTable) {
  const fs::path bundle = kivo::test::makeTempDirectory("bundle") / KitAgentToolLocalization::bundleName;
  fs::create_directories(bundle / "en.lproj");
  std::ofstream(bundle / "en.lproj" / "Localizable.strings") << "\"Chinese\" = \"Chinese (test)\";\n";
  EXPECT_EQ(KitAgentToolLocalization::string("Chinese", bundle, Locale{"en"}), "Chinese (test)");
  EXPECT_EQ(KitAgentToolLocalization::string("Missing", bundle, Locale{"en"}), "Missing");
}

TEST(ProjectConfigDirectoryTest, BlankProjectPathUsesTheHomeDirectory) {
  const fs::path home = *kivo::platform::paths::homeDirectory();
  EXPECT_EQ(ProjectConfigDirectory::baseURL("   "), home);
  EXPECT_EQ(ProjectConfigDirectory::baseURL(" \n\t"), home);
  EXPECT_EQ(ProjectConfigDirectory::directoryURL("   ", "skills"), home / ".kivo" / "skills" / "");
  EXPECT_EQ(ProjectConfigDirectory::directoryURL("", "rules"), home / ".kivo" / "rules" / "");
}

TEST(ProjectConfigDirectoryTest, ProjectPathIsUsedUntrimmedAndKivoComesBeforeAgent) {
  EXPECT_EQ(ProjectConfigDirectory::baseURL("/work/p "), fs::path("/work/p "));
  EXPECT_EQ(ProjectConfigDirectory::directoryURL("/work/p", "skills").string(), "/work/p/.kivo/skills/");
  EXPECT_EQ(ProjectConfigDirectory::candidateURLs("/work/p", "rules"),
            (std::vector<fs::path>{"/work/p/.kivo/rules/", "/work/p/.agent/rules/"}));
}

TEST(ProjectConfigDirectoryTest, ExistingEntryPrefersKivoOverTheLegacyFolder) {
  const fs::path project = kivo::test::makeTempDirectory("project");
  const std::string path = project.string();
  EXPECT_EQ(ProjectConfigDirectory::existingFileURL(path, "skills", "demo"), std::nullopt);

  fs::create_directories(project / ".agent" / "skills" / "demo");
  EXPECT_EQ(ProjectConfigDirectory::existingFileURL(path, "skills", "demo"), project / ".agent" / "skills" / "demo");

  touch(project / ".kivo" / "skills" / "demo");
  EXPECT_EQ(ProjectConfigDirectory::existingFileURL(path, "skills", "demo"), project / ".kivo" / "skills" / "demo");

  fs::create_symlink(project / "nowhere", project / ".kivo" / "skills" / "dangling");
  EXPECT_EQ(ProjectConfigDirectory::existingFileURL(path, "skills", "dangling"), std::nullopt);
}

TEST(ProjectConfigDirectoryTest, NamesThatAreNotOnePathComponentNeverLeaveTheFolder) {
  const fs::path project = kivo::test::makeTempDirectory("project");
  const std::string path = project.string();
  // Targets that the names below would reach if they were joined as they are.
  touch(project / ".kivo" / "secret");
  touch(project / "outside");
  touch(project / ".kivo" / "skills" / "a" / "b");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"skills", "../secret"}, {"skills", "../../outside"},
      {"skills", ".."},        {"skills", "."},
      {"skills", ""},          {"skills", "a/b"},
      {"skills", "a/"},        {"skills", (project / "outside").string()},
      {"..", "outside"},       {"skills/..", "secret"},
      {"", "secret"},          {"skills", std::string("a\0b", 3)},
  };
  for (const auto& [subdirectory, entry] : cases) {
    EXPECT_EQ(ProjectConfigDirectory::existingFileURL(path, subdirectory, entry), std::nullopt)
        << subdirectory << " / " << entry;
  }
  EXPECT_EQ(ProjectConfigDirectory::existingFileURL(path, "skills", "a"), project / ".kivo" / "skills" / "a");
  EXPECT_EQ(ProjectConfigDirectory::existingFileURL(path, "skills", "..a"), std::nullopt) << "allowed, just absent";
}

TEST(ToolErrorsTest, DescriptionsAreTheFixedEnglishTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ToolExecutionError::executionFailed("glob", "Missing 'pattern' argument").what(),
       "Failed to execute 'glob': Missing 'pattern' argument"},
      {ToolExecutionError::executionFailed("glob", "").what(), "Failed to execute 'glob': "},
      {ToolExecutionError::toolNotFound("").what(), "Tool '' not found."},
      {ToolExecutionError::permissionDenied("run_command").what(), "Permission denied for 'run_command'"},
      {ToolError::toolNotFound("x").what(), "Tool 'x' not found"},
      {ToolError::toolExecutionFailed("x", std::make_exception_ptr(std::runtime_error("disk full"))).what(),
       "Tool 'x' execution failed: disk full"},
      {ToolError::toolExecutionFailed("x", std::make_exception_ptr(ToolExecutionError::executionFailed("y", "bad")))
           .what(),
       "Tool 'x' execution failed: Failed to execute 'y': bad"},
      {ToolError::toolExecutionFailed("x", std::make_exception_ptr(kivo::platform::async::CancellationError())).what(),
       "Tool 'x' execution failed: CancellationError"},
  };
  for (const auto& [description, expected] : cases) EXPECT_EQ(description, expected);

  const auto failed = ToolExecutionError::executionFailed("glob", "why");
  EXPECT_EQ(failed.kind(), ToolExecutionError::Kind::executionFailed);
  EXPECT_EQ(failed.toolName(), "glob");
  EXPECT_EQ(failed.reason(), "why");
}
