/*
 * Pins what each built-in file tool tells the outside about itself: name, risk, capability,
 * description and argument schema. A table holds one row per tool, and a single loop calls the
 * tools through their common base pointer and compares the answers with the row. A change to a
 * tool's public description therefore has to be made in its row as well.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BuiltInFileTools/EditFileTool.hpp"
#include "BuiltInFileTools/FileReadWriteTools.hpp"
#include "BuiltInFileTools/ListingTools.hpp"
#include "BuiltInFileTools/ReadImageTool.hpp"
#include "Platform/Json/Json.hpp"

using namespace kivo::built_in_file_tools;
using kivo::platform::json::Json;

TEST(BuiltInToolDefinitionTest, NamesRisksCapabilitiesAndSchemas) {
  using kivo::kit_agent_tool::CommandRiskLevel;
  using kivo::kit_agent_tool::LanguagePreference;
  using kivo::kit_agent_tool::SuperAgentToolPtr;
  using kivo::kit_agent_tool::ToolExecutionCapability;
  // One expected row. required is kept as Json so that it can also be null, for a schema without
  // that key.
  struct Case {
    SuperAgentToolPtr tool;
    const char* name;
    CommandRiskLevel risk;
    ToolExecutionCapability capability;
    std::vector<std::string> properties;
    Json required;
    const char* description;
  };
  const auto parallel = ToolExecutionCapability::parallelReadOnly;
  const auto serial = ToolExecutionCapability::serialSideEffect;
  // properties are listed alphabetically, while required keeps the order of the schema's own
  // array, since JSON arrays compare by position: write_file has content before path in the first
  // and path before content in the second. The tools that change files are serial, the others may
  // run in parallel.
  const std::vector<Case> cases = {
      {std::make_shared<ListDirectoryTool>(),
       "ls",
       CommandRiskLevel::low,
       parallel,
       {"path", "recursive"},
       nullptr,
       "List files and directories at a given path. Useful for exploring the project structure."},
      {std::make_shared<GlobTool>(),
       "glob",
       CommandRiskLevel::low,
       parallel,
       {"path", "pattern"},
       {"pattern"},
       "Find files matching a glob pattern under a directory."},
      {std::make_shared<ReadFileTool>(),
       "read_file",
       CommandRiskLevel::low,
       parallel,
       {"limit", "offset", "path"},
       {"path"},
       "Read UTF-8 text from a file by line range. Large files should be read in chunks with offset and limit."},
      {std::make_shared<WriteFileTool>(),
       "write_file",
       CommandRiskLevel::medium,
       serial,
       {"content", "path"},
       {"path", "content"},
       "Write UTF-8 text content to a file."},
      {std::make_shared<EditFileTool>(),
       "edit_file",
       CommandRiskLevel::high,
       serial,
       {"display_name", "file_path", "new_string", "old_string", "replace_all"},
       {"file_path", "old_string", "new_string"},
       "Perform exact string replacements in a file."},
      {std::make_shared<ReadImageTool>(),
       "read_image",
       CommandRiskLevel::low,
       parallel,
       {"path"},
       {"path"},
       "Read a local image file and return it as a visual attachment so the model can inspect the image."},
  };
  for (const auto& item : cases) {
    const auto& tool = *item.tool;
    EXPECT_EQ(tool.name(), item.name);
    // Empty arguments give the tool's base risk, with no path to raise it.
    EXPECT_EQ(tool.riskLevel({}), item.risk) << item.name;
    EXPECT_EQ(tool.executionCapability(), item.capability) << item.name;
    // This holds for edit_file as well, although its risk is high: risk and requiresApproval are
    // separate answers.
    EXPECT_FALSE(tool.requiresApproval({})) << item.name;
    // The expected text is English although Chinese is asked for, so the description does not
    // follow the language preference. The schema is compared across both languages below.
    EXPECT_EQ(tool.description(LanguagePreference::chinese), item.description);
    const Json schema = tool.inputSchema(LanguagePreference::chinese);
    EXPECT_EQ(schema, tool.inputSchema(LanguagePreference::english)) << item.name;
    EXPECT_EQ(schema["type"], "object");
    std::vector<std::string> properties;
    // The keys are collected in the order in which the object yields them, and the vectors are
    // compared by position, so a new property must be put at its sorted place in the row.
    for (const auto& [key, value] : schema["properties"].items()) properties.push_back(key);
    EXPECT_EQ(properties, item.properties) << item.name;
    // ls has no required argument and its schema may leave the key out; the default Json is null
    // and matches the nullptr in its row.
    EXPECT_EQ(schema.contains("required") ? schema["required"] : Json(), item.required) << item.name;
  }
}
