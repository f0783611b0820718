/*
 * Runs the four plan tools the way an agent would, with JSON arguments in and a text answer or
 * error out. The tools share one file service, so what one writes the others can read, list or
 * delete. The tests compare whole answers, because that text is what the caller of a tool
 * receives.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginAgentPlanStorage/AgentPlanStorageSettings.hpp"
#include "PluginAgentPlanStorage/PlanFileStorageService.hpp"
#include "PluginAgentPlanStorage/PlanTools.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kit_agent_tool::SuperAgentTool;
using kivo::kit_agent_tool::ToolArgument;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::json::Json;
using namespace kivo::plugin_agent_plan_storage;

// The executor is declared first and so destroyed last, after the tools and the service. The
// service gets no fixed retention and an empty settings folder, which gives the 30 days seen in
// the listings.
struct ToolFixture {
  ScopedMainActor main;
  fs::path root = kivo::test::makeTempDirectory("plan-tools");
  std::shared_ptr<PlanFileStorageService> service = std::make_shared<PlanFileStorageService>(
      root / "plans", std::nullopt, std::make_shared<AgentPlanStoragePluginLocalStore>(root));
  WritePlanTool write{service};
  ReadPlanTool read{service};
  ListPlansTool list{service};
  DeletePlanTool remove{service};

  // Waits for the tool's task by driving the main executor. A failure, whether thrown by execute
  // itself or by the task, becomes text with the prefix "error: ", so both outcomes can be
  // compared as strings.
  std::string run(const SuperAgentTool& tool, ToolArgumentDictionary arguments) {
    try {
      return kivo::test::await(main, tool.execute(std::move(arguments)));
    } catch (const std::exception& error) {
      return std::string("error: ") + error.what();
    }
  }
};

// Takes any JSON value, so that arguments of the wrong type can be passed as well.
ToolArgumentDictionary args(std::initializer_list<std::pair<const char*, Json>> pairs) {
  ToolArgumentDictionary dictionary;
  for (const auto& [key, value] : pairs) dictionary.emplace(key, ToolArgument(value));
  return dictionary;
}

// A number is not turned into text: filename 3 gives the same message as a missing argument. Path
// errors from the service reach the caller with their wording unchanged.
TEST(PlanTools, ArgumentsMustBeStrings) {
  ToolFixture f;
  EXPECT_EQ(f.run(f.write, args({{"filename", "plan.md"}})), "error: filename and content are required");
  EXPECT_EQ(f.run(f.write, args({{"filename", 3}, {"content", "x"}})), "error: filename and content are required");
  EXPECT_EQ(f.run(f.read, {}), "error: filename is required");
  EXPECT_EQ(f.run(f.remove, args({{"filename", Json::array()}})), "error: filename is required");
  EXPECT_EQ(f.run(f.read, args({{"filename", "../x"}})),
            "error: Plan filename must stay within the plan storage directory.");
  // Without a filename the summary is the bare action, with no trailing space; the list tool
  // ignores a filename.
  EXPECT_EQ(f.write.displaySummary({}), "写入计划");
  EXPECT_EQ(f.read.displaySummary(args({{"filename", "a.md"}})), "读取计划 a.md");
  EXPECT_EQ(f.remove.displaySummary(args({{"filename", "a.md"}})), "删除计划 a.md");
  EXPECT_EQ(f.list.displaySummary(args({{"filename", "a.md"}})), "列出计划文件");
  // The casts give both pointers the common base type that the braced list needs.
  for (const SuperAgentTool* tool :
       {static_cast<const SuperAgentTool*>(&f.write), static_cast<const SuperAgentTool*>(&f.list)}) {
    EXPECT_EQ(tool->executionCapability(), kivo::kit_agent_tool::ToolExecutionCapability::serialSideEffect);
    EXPECT_EQ(tool->riskLevel({}), kivo::kit_agent_tool::CommandRiskLevel::low);
    EXPECT_FALSE(tool->requiresApproval({}));
  }
  EXPECT_EQ(f.list.inputSchema(kivo::kit_agent_tool::LanguagePreference{}).dump(),
            R"({"properties":{},"type":"object"})");
}

TEST(PlanTools, WriteReadListDelete) {
  ToolFixture f;
  auto directory = f.service->storageDirectoryPath();
  EXPECT_EQ(f.run(f.list, {}), "No plan files.\nStorage directory: " + directory + "\nRetention: 30 days");

  // Empty content is valid and creates a file of 0 bytes; only a missing or non-string content is
  // refused.
  EXPECT_EQ(f.run(f.write, args({{"filename", "plan.md"}, {"content", ""}})),
            "Wrote plan to " + (f.root / "plans" / "plan.md").string());
  EXPECT_EQ(fs::file_size(f.root / "plans" / "plan.md"), 0u);
  f.run(f.write, args({{"filename", "tasks/current.md"}, {"content", "step 1\n"}}));
  EXPECT_EQ(f.run(f.read, args({{"filename", "tasks/current.md"}})), "step 1\n");

  // Order and times depend on when the files were written, so the expected text is built from the
  // service's own listing. Each plan has one line, and no line break follows the last.
  auto plans = f.service->listPlans();
  ASSERT_EQ(plans.size(), 2u);
  std::string expected = "2 plan file(s).\nStorage directory: " + directory + "\nRetention: 30 days\n\n";
  expected += "- " + plans[0].name + " (" + std::to_string(plans[0].size) + " bytes, modified " +
              plans[0].modifiedAt.iso8601String() + ")\n";
  expected += "- " + plans[1].name + " (" + std::to_string(plans[1].size) + " bytes, modified " +
              plans[1].modifiedAt.iso8601String() + ")";
  EXPECT_EQ(f.run(f.list, {}), expected);
  // "step 1\n" is 7 bytes, counting the line break.
  EXPECT_NE(expected.find("- tasks/current.md (7 bytes, modified "), std::string::npos);
  // The final Z marks the time as UTC.
  EXPECT_TRUE(expected.ends_with("Z)"));

  EXPECT_EQ(f.run(f.remove, args({{"filename", "tasks/current.md"}})), "Deleted plan tasks/current.md");
  EXPECT_EQ(f.run(f.read, args({{"filename", "tasks/current.md"}})), "error: Plan file not found: tasks/current.md");
}

}  // namespace
