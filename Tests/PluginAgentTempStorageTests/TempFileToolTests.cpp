/*
 * Runs the list, read and write tools over a real storage service and settings store in a
 * temporary directory. The fixture turns a tool's result or its exception into one string, so each
 * test compares exactly the text a caller would get. The tools check that arguments are present
 * and of the right type, while the rules for file names and settings come from the service beneath
 * them. The last test covers the tools' schema and their risk and approval properties.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginAgentTempStorage/TempFileStorageService.hpp"
#include "PluginAgentTempStorage/TempFileTools.hpp"
#include "PluginAgentTempStorage/TempStorageSettings.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kit_agent_tool::ToolArgument;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::json::Json;
using namespace kivo::plugin_agent_temp_storage;

// Each member relies on those above it: the service's callback reads settings, and storage holds
// pointers to both. Reordering them would leave a member using one that is not built yet or is
// already destroyed.
struct TempFileToolTest : ::testing::Test {
  ScopedMainActor main;
  fs::path root = kivo::test::makeTempDirectory("temp-tools");
  AgentTempStoragePluginLocalStore settings{root};
  TempFileStorageService service{root / "files", [this] { return settings.retentionDays(); }};
  TempFileToolStorage storage{&service, &settings};

  // Waits for the tool's task on the fixture's main actor. The try block covers the call and the
  // wait, so an exception from either becomes text with the prefix "error: ".
  std::string run(const kivo::kit_agent_tool::SuperAgentTool& tool, ToolArgumentDictionary arguments) {
    try {
      return kivo::test::await(main, tool.execute(std::move(arguments)));
    } catch (const std::exception& error) {
      return std::string("error: ") + error.what();
    }
  }

  static ToolArgumentDictionary arguments(std::initializer_list<std::pair<const char*, Json>> values) {
    ToolArgumentDictionary result;
    for (const auto& [key, value] : values) result.emplace(key, ToolArgument(value));
    return result;
  }
  std::string directory() const { return (root / "files").string(); }
};

TEST_F(TempFileToolTest, ListsTheStorage) {
  const ListTempFilesTool list(storage);
  // The heading for an empty storage has its own wording and order, with the directory before the
  // retention.
  EXPECT_EQ(run(list, {}), "No temp files. Storage directory: " + directory() + "\nRetention: 7 days");
  std::ofstream(root / "files" / "notes.md") << "twelve bytes";
  const std::string text = run(list, {});
  // The modification time varies from run to run, so the text is checked in two pieces: everything
  // up to "modified ", then the part from the closing "Z)" onwards.
  EXPECT_EQ(text.rfind("1 temp file(s). Retention: 7 days\nStorage directory: " + directory() +
                           "\n\n- notes.md (12 bytes, modified ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("Z)\n  path: " + directory() + "/notes.md"), std::string::npos) << text;
}

TEST_F(TempFileToolTest, ReadsAndWritesWithTheirArgumentRules) {
  const ReadTempFileTool read(storage);
  const WriteTempFileTool write(storage);
  // A number is not converted to text and counts as missing. An empty string is present, so it
  // passes this check and is rejected by the service's rule for names.
  EXPECT_EQ(run(read, arguments({{"filename", Json(42)}})), "error: Missing filename");
  EXPECT_EQ(run(read, arguments({{"filename", Json("")}})), "error: Filename must be a non-empty relative path.");
  EXPECT_EQ(run(write, arguments({{"filename", Json("a.txt")}})), "error: Missing filename or content");
  const std::string path = directory() + "/a.txt";
  // Empty content is accepted as content; only its absence is an error.
  EXPECT_EQ(run(write, arguments({{"filename", Json("a.txt")}, {"content", Json("")}})),
            "Wrote 0 characters to " + path + "\nStorage directory: " + directory());
  EXPECT_EQ(run(read, arguments({{"filename", Json("a.txt")}})), "");
  // The letter and its combining accent are two code points and three bytes but count as one
  // character. The first 18 characters of the result reach exactly to the end of the word
  // "characters".
  EXPECT_EQ(run(write, arguments({{"filename", Json("a.txt")}, {"content", Json("e\u0301")}})).substr(0, 18),
            "Wrote 1 characters");
  // A carriage return with its line feed counts as one character, so these four bytes are reported
  // as three.
  EXPECT_EQ(run(write, arguments({{"filename", Json("a.txt")}, {"content", Json("a\r\nb")}})).substr(0, 18),
            "Wrote 3 characters");
  // The counting does not touch the stored text: the line ending comes back as it was written.
  EXPECT_EQ(run(read, arguments({{"filename", Json("a.txt")}})), "a\r\nb");
  EXPECT_EQ(read.displaySummary(arguments({{"filename", Json("a.txt")}})), "Read temp file a.txt");
  // Without a usable filename, be it absent or not a string, the summary leaves the name out and
  // does not fail.
  EXPECT_EQ(read.displaySummary({}), "Read temp file");
  EXPECT_EQ(write.displaySummary(arguments({{"filename", Json(1)}})), "Write temp file");
}

TEST_F(TempFileToolTest, UnreadableSettingsFailEveryTool) {
  // An array at the root parses correctly but is no dictionary, so the retention cannot be read.
  kivo::platform::defaults::writePropertyListFile(
      settings.fileURL(), kivo::platform::defaults::DefaultsValue(kivo::platform::defaults::DefaultsArray{}));
  const std::string expected = "error: Failed to read temp storage settings: settings.plist is not a dictionary";
  // The temporary tool lives until the end of the full expression, and run finishes the task
  // before that.
  EXPECT_EQ(run(ListTempFilesTool(storage), {}), expected);
  EXPECT_EQ(run(ReadTempFileTool(storage), arguments({{"filename", Json("a.txt")}})), expected);
  EXPECT_EQ(run(WriteTempFileTool(storage), arguments({{"filename", Json("a.txt")}, {"content", Json("x")}})),
            expected);
}

TEST_F(TempFileToolTest, DescribesItselfToTheModel) {
  const WriteTempFileTool write(storage);
  const Json schema = write.inputSchema(kivo::kit_agent_tool::LanguagePreference::english);
  const std::string filename = schema["properties"]["filename"]["description"].get<std::string>();
  EXPECT_EQ(filename, "Relative filename within temp storage, e.g. \"report.md\" or \"exports/data.json\"");
  EXPECT_EQ(filename.size(), 78u);
  // JSON arrays compare in order, so filename has to come before content.
  EXPECT_EQ(schema["required"], Json::array({"filename", "content"}));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ListTempFilesTool(storage).inputSchema(kivo::kit_agent_tool::LanguagePreference::english),
            (Json{{"type", "object"}, {"properties", Json::object()}}));
  EXPECT_EQ(write.riskLevel({}), kivo::kit_agent_tool::CommandRiskLevel::low);
  EXPECT_FALSE(write.requiresApproval({}));
  EXPECT_EQ(write.executionCapability(), kivo::kit_agent_tool::ToolExecutionCapability::serialSideEffect);
}

}  // namespace
