/*
 * Runs the list and create tools against temporary project directories and checks what comes back:
 * the JSON text, the error messages, the files on disk and the change notifications. The project a
 * tool works in comes from its project_path argument, then from the conversation's project, then
 * from the current project held by AgentRulesRuntime. That runtime is static state shared by all
 * the tests here, so the fixture resets it on destruction. Risk levels, schemas and names are read
 * straight from the tool objects without running them.
 */
#include <gtest/gtest.h>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "PluginAgentRules/AgentRuleTools.hpp"
#include "PluginAgentRules/AgentRulesRuntime.hpp"
#include "PluginAgentRules/AgentRulesService.hpp"
#include "PluginAgentRulesTests/RuleFolders.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"
#include "Support/AgentToolCalls.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_agent_rules {
namespace {

namespace fs = std::filesystem;
using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::SuperAgentTool;
using platform::json::Json;
using Names = std::vector<std::string>;

ToolArgumentDictionary arguments(const Json& object) { return test::toolArguments(object); }

class AgentRuleToolsTest : public ::testing::Test {
 protected:
  // A provider or conversation manager installed by one test would otherwise still answer in the
  // next. The destructor also runs after an ASSERT has ended the test body early, and its body
  // executes while mainActor is still alive.
  ~AgentRuleToolsTest() override { AgentRulesRuntime::reset(); }

  std::string run(const SuperAgentTool& tool, const Json& given, std::optional<std::string> projectPath) {
    return test::runTool(mainActor, tool, given, std::move(projectPath));
  }
  Json runJSON(const SuperAgentTool& tool, const Json& given, std::optional<std::string> projectPath) {
    return platform::json::parse(run(tool, given, std::move(projectPath)));
  }
  // Expects the tool to fail with an AgentRulesError and gives back its text, so the cases can
  // compare whole messages.
  std::string failure(const SuperAgentTool& tool, const Json& given, std::optional<std::string> projectPath) {
    return test::toolFailure<AgentRulesError>(mainActor, tool, given, std::move(projectPath));
  }
  void selectCurrentProject(const std::string& path) {
    auto projects = std::make_shared<provider_project::DefaultProjectProvider>();
    // Selecting is a task, so it is awaited first; the tools then find a provider whose current
    // project is already set.
    test::await(mainActor, projects->selectProject(path));
    AgentRulesRuntime::projectProvider = projects;
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  platform::async::ScopedMainActor mainActor;
  std::string project = test::makeTempDirectory("project").string();
  std::string other = test::makeTempDirectory("other").string();
  ListAgentRulesTool list;
  CreateAgentRuleTool create;
};

TEST_F(AgentRuleToolsTest, CreatingWritesIntoTheConversationsProjectAndAnnouncesIt) {
  // The current project differs from the conversation's on purpose: a tool that preferred the
  // current one would write into the wrong directory and fail the checks below.
  selectCurrentProject(other);
  Names announced;
  auto token = platform::notifications::NotificationCenter::defaultCenter().addObserver(
      AgentRulesChange::didChangeNotification, [&](const platform::notifications::Notification& notification) {
        EXPECT_EQ(notification.object, nullptr);
        announced.push_back(*notification.userInfoValue<std::string>(AgentRulesChange::projectPathKey));
      });

  const auto text = run(create, Json{{"filename", "style"}, {"title", "Style"}}, project);
  // Checked on the raw text, because parsing turns the escaped slash back into a plain one.
  EXPECT_NE(text.find("\\/"), std::string::npos);
  const auto result = platform::json::parse(text);
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["message"], "Rule document created successfully");
  const auto& rule = result["rule"];
  EXPECT_EQ(rule["id"], "style");
  EXPECT_EQ(rule["filename"], "style.md");
  EXPECT_EQ(rule["title"], "Style");
  EXPECT_EQ(rule["description"], "No description available");
  // "# Style" is 7 bytes and the two newlines after it make 9.
  EXPECT_EQ(rule["file_size"], 9);
  EXPECT_NEAR(rule["created_at"].get<double>(), platform::foundation::Date::now().timeIntervalSince1970(), 60);
  EXPECT_EQ(rule["file_path"], project + "/.kivo/rules/style.md");
  // Without a content argument the file holds just the title heading and a blank line.
  EXPECT_EQ(test::readBytes(project + "/.kivo/rules/style.md"), "# Style\n\n");
  EXPECT_EQ(announced, (Names{project}));

  // Without the conversation's project the current project is used; the argument beats both.
  run(create, Json{{"filename", "current"}, {"title", "T"}, {"content", "Body"}}, std::nullopt);
  EXPECT_EQ(test::readBytes(other + "/.kivo/rules/current.md"), "# T\n\nBody");
  // The argument carries a leading space and a trailing newline. The file still lands in the other
  // project, and the path announced below is the trimmed one.
  run(create, Json{{"filename", "named"}, {"title", "T"}, {"project_path", " " + other + "\n"}}, project);
  EXPECT_TRUE(fs::exists(other + "/.kivo/rules/named.md"));
  EXPECT_EQ(announced, (Names{project, other, other}));
}

TEST_F(AgentRuleToolsTest, ArgumentErrorsNameWhatIsMissingAndWriteNothing) {
  // Both a conversation project and a current project are available, so the first case shows that
  // a blank project_path is an error rather than a fallback to either.
  selectCurrentProject(project);
  const std::string noProject = "Invalid file format: project_path is required (no current project selected)";
  const struct {
    Json given;
    std::string message;
  } cases[] = {
      {Json{{"filename", "a"}, {"title", "T"}, {"project_path", "   "}}, noProject},
      {Json{{"filename", ""}, {"title", "T"}}, "Invalid file format: Filename is required"},
      {Json{{"filename", 5}, {"title", "T"}}, "Invalid file format: Filename is required"},
      {Json{{"filename", "a"}}, "Invalid file format: Title is required"},
      {Json{{"filename", "a"}, {"title", ""}}, "Invalid file format: Title is required"},
      {Json{{"filename", "../a"}, {"title", "T"}}, "Rule filename must stay within the rules directory: ../a.md"},
  };
  // A filename of the wrong type (5) counts as missing. The message for "../a" names "../a.md", so
  // the extension is added before the path is judged.
  for (const auto& c : cases) EXPECT_EQ(failure(create, c.given, project), c.message) << c.given.dump();
  EXPECT_FALSE(fs::exists(project + "/.kivo/rules/a.md"));

  AgentRulesRuntime::reset();
  EXPECT_EQ(AgentRulesRuntime::currentProjectPath(), std::nullopt);
  // With the runtime reset, a missing conversation project and an empty one end in the same error.
  EXPECT_EQ(failure(list, Json::object(), std::nullopt), noProject);
  EXPECT_EQ(failure(list, Json::object(), ""), noProject);
}

TEST_F(AgentRuleToolsTest, ListingReturnsTheNewestRulesUpToTheLimit) {
  // A project without a rules directory is an error for listing, not an empty result.
  EXPECT_EQ(failure(list, Json::object(), project), "Rules directory not found: " + project + "/.kivo/rules/");
  for (int index = 0; index < 5; ++index) {
    // The last argument is the file's age: r0 is 1 hour old and r4 is 5 hours old, so newest first
    // puts r0 at the front.
    test::writeRule(project + "/.kivo/rules", "r" + std::to_string(index) + ".md", "# Rule " + std::to_string(index),
                    std::chrono::hours(index + 1));
  }
  const auto all = runJSON(list, Json::object(), project);
  EXPECT_EQ(all["count"], 5);
  ASSERT_EQ(all["rules"].size(), 5u);
  const auto& first = all["rules"][0];
  EXPECT_EQ(first["id"], "r0");
  EXPECT_EQ(first["filename"], "r0.md");
  EXPECT_EQ(first["title"], "Rule 0");
  EXPECT_EQ(first["file_size"], 8);
  EXPECT_FALSE(first["formatted_file_size"].get<std::string>().empty());
  EXPECT_FALSE(first["formatted_modified_date"].get<std::string>().empty());
  // r0 was dated one hour back, hence now minus 3600 seconds, with a minute of tolerance for a
  // slow run.
  EXPECT_NEAR(first["modified_at"].get<double>(), platform::foundation::Date::now().timeIntervalSince1970() - 3600, 60);
  EXPECT_EQ(first["file_path"], project + "/.kivo/rules/r0.md");

  const struct {
    Json limit;
    std::size_t count;
  } limits[] = {{0, 0}, {-5, 0}, {500, 5}, {"3", 3}, {2.9, 2}, {"many", 5}};
  // Zero and negative limits give nothing, 500 gives all 5 that exist, the string "3" is read as a
  // number, 2.9 is cut to 2, and "many" counts as no limit.
  for (const auto& c : limits) {
    const auto result = runJSON(list, Json{{"limit", c.limit}}, project);
    EXPECT_EQ(result["count"], c.count) << c.limit.dump();
    EXPECT_EQ(result["rules"].size(), c.count) << c.limit.dump();
  }
}

TEST_F(AgentRuleToolsTest, ANamedProjectOutsideTheUsersProjectsRaisesTheRiskOfCreating) {
  selectCurrentProject(project);
  auto conversations =
      std::make_shared<provider_conversation::DefaultConversationManager>(test::makeTempDirectory("conversations"));
  // This makes the other directory one of the user's projects although it is not the current one,
  // which is why naming it below stays at medium.
  conversations->createConversation(std::nullopt, other, std::nullopt, std::nullopt);
  AgentRulesRuntime::conversations = conversations;
  const struct {
    Json given;
    CommandRiskLevel risk;
  } cases[] = {
      {Json{{"filename", "a"}}, CommandRiskLevel::medium},
      {Json{{"project_path", project + "/"}}, CommandRiskLevel::medium},
      {Json{{"project_path", " " + other}}, CommandRiskLevel::medium},
      {Json{{"project_path", "  "}}, CommandRiskLevel::medium},
      {Json{{"project_path", "/"}}, CommandRiskLevel::high},
      {Json{{"project_path", project + "/../elsewhere"}}, CommandRiskLevel::high},
  };
  // Paths are compared after trimming and normalizing: a trailing slash or leading space changes
  // nothing, and a blank path counts as not given. The last case begins with the project's own
  // path but resolves to a sibling directory, so a plain prefix test would misjudge it.
  for (const auto& c : cases) {
    EXPECT_EQ(create.riskLevel(arguments(c.given)), c.risk) << c.given.dump();
    // Listing stays low for the same arguments, even for the paths that make creating high.
    EXPECT_EQ(list.riskLevel(arguments(c.given)), CommandRiskLevel::low);
  }
}

TEST_F(AgentRuleToolsTest, DescribesItselfToTheModelAndTheUser) {
  EXPECT_EQ(create.name(), "create_agent_rule");
  EXPECT_EQ(list.name(), "list_agent_rules");
  EXPECT_EQ(create.displaySummary({}), "创建规则");
  EXPECT_EQ(list.displaySummary({}), "列出规则");
  EXPECT_FALSE(create.requiresApproval({}));
  EXPECT_EQ(create.executionCapability(), kit_agent_tool::ToolExecutionCapability::serialSideEffect);
  EXPECT_EQ(list.executionCapability(), kit_agent_tool::ToolExecutionCapability::serialSideEffect);
  const auto createSchema = create.inputSchema(kit_agent_tool::LanguagePreference::english);
  EXPECT_EQ(createSchema["required"], Json::array({"filename", "title"}));
  for (const char* key : {"project_path", "filename", "title", "content"}) {
    EXPECT_EQ(createSchema["properties"][key].size(), 2u) << key;
  }
  const auto listSchema = list.inputSchema(kit_agent_tool::LanguagePreference::english);
  EXPECT_EQ(listSchema["required"], Json::array());
  // The whole object is compared, so an added or dropped key fails too. The bounds are what the
  // model is told; the tool itself also accepts values outside them, as the limits of -5 and 500
  // show above.
  EXPECT_EQ(listSchema["properties"]["limit"],
            Json({{"type", "integer"},
                  {"description", "Maximum number of rules to return (default: all)."},
                  {"minimum", 0},
                  {"maximum", 100}}));
}

}  // namespace
}  // namespace kivo::plugin_agent_rules
