/*
 * Runs the create, update, delete, list and read tools on a temporary project and a registry of
 * base skills. Create, update and delete work on the project's .kivo/skills folder alone, while
 * list and read also see the registry. Calls go through helpers that await the tool on the main
 * actor and return its text, its parsed JSON or its error. The tools share static state in
 * SkillRuntime for the current project and the conversations, which the fixture clears after each
 * test.
 */
#include <gtest/gtest.h>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginSkill/SkillCreationService.hpp"
#include "PluginSkill/SkillRuntime.hpp"
#include "PluginSkill/SkillSources.hpp"
#include "PluginSkill/SkillTools.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"
#include "ProviderSkill/DefaultSkillProvider.hpp"
#include "ProviderSkillTests/SkillFolders.hpp"
#include "Support/AgentToolCalls.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_skill {
namespace {

namespace fs = std::filesystem;
using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::SuperAgentTool;
using platform::json::Json;
using Names = std::vector<std::string>;

ToolArgumentDictionary arguments(const Json& object) { return test::toolArguments(object); }

// Without content the body has to come from contentPath; with neither, the skill reads as empty.
SkillMetadata baseSkill(const std::string& name, std::optional<std::string> content = std::nullopt,
                        std::string contentPath = "") {
  return SkillMetadata::make(std::nullopt, name, "Base " + name, "A base skill.", {}, "1.0.0", std::move(contentPath),
                             std::move(content));
}

class SkillToolsTest : public ::testing::Test {
 protected:
  SkillToolsTest() {
    registry->registerContributor(std::make_shared<StaticSkillContributor>(
        "builtin", std::vector<SkillMetadata>{baseSkill("shared", "Shared body."), baseSkill("Exact")}));
  }
  // These pointers are static. If they stayed set, a later test that expects no current project
  // would find one.
  ~SkillToolsTest() override {
    SkillRuntime::projectProvider.reset();
    SkillRuntime::conversations.reset();
  }

  // projectPath is the project the call is made in, as opposed to a project_path argument inside
  // the given JSON.
  std::string run(const SuperAgentTool& tool, const Json& given, std::optional<std::string> projectPath) {
    return test::runTool(mainActor, tool, given, std::move(projectPath));
  }
  Json runJSON(const SuperAgentTool& tool, const Json& given, std::optional<std::string> projectPath) {
    return platform::json::parse(run(tool, given, std::move(projectPath)));
  }
  // Returns the text of the SkillCreationError that the call is expected to end with.
  std::string failure(const SuperAgentTool& tool, const Json& given, std::optional<std::string> projectPath) {
    return test::toolFailure<SkillCreationError>(mainActor, tool, given, std::move(projectPath));
  }
  // The listed names; none for the sentence that says there are none.
  Names listed(const Json& given, std::optional<std::string> projectPath) {
    // The tool answers with JSON when there is something to list and otherwise with a sentence
    // starting with "No ", which would not parse.
    const auto text = run(list, given, std::move(projectPath));
    if (text.starts_with("No ")) return {};
    const auto answer = platform::json::parse(text);
    Names names;
    for (const auto& entry : answer["skills"]) names.push_back(entry["name"].get<std::string>());
    // Checks the reported count on each listing, so the tests that use this helper need not.
    EXPECT_EQ(answer["count"].get<std::size_t>(), names.size());
    return names;
  }

  platform::async::ScopedMainActor mainActor;
  std::string project = test::makeTempDirectory("project").string();
  // Declared before the list and read tools because their initialisers copy this pointer.
  std::shared_ptr<provider_skill::DefaultSkillProvider> registry =
      std::make_shared<provider_skill::DefaultSkillProvider>();
  CreateSkillTool create;
  UpdateSkillTool update;
  DeleteSkillTool remove;
  ListSkillsTool list{registry};
  ReadSkillTool read{registry};
};

TEST_F(SkillToolsTest, ArgumentsAreCheckedInTheirOrder) {
  // The project is checked before the name and the name before the description: create with no
  // arguments and no project reports the project. A name of the wrong type, such as 5, counts as
  // missing, and a blank title does not count as a change to make.
  const struct {
    const SuperAgentTool* tool;
    Json given;
    bool withProject;
    std::string error;
  } cases[] = {
      {&create, Json::object(), false, "Invalid skill name: project_path is required (no current project selected)"},
      {&update, Json{{"name", "a"}}, false,
       "Invalid skill name: project_path is required (no current project selected)"},
      {&remove, Json{{"name", "a"}}, false,
       "Invalid skill name: project_path is required (no current project selected)"},
      {&create, Json{{"name", "  "}, {"description", "d"}}, true, "Invalid skill name: name is required"},
      {&create, Json{{"name", 5}, {"description", "d"}}, true, "Invalid skill name: name is required"},
      {&create, Json{{"name", "a"}, {"description", " "}}, true, "Invalid skill name: description is required"},
      {&update, Json{{"name", "a"}}, true,
       "Invalid skill name: provide at least one of: title, description, triggers, content"},
      {&update, Json{{"name", "a"}, {"title", " "}}, true,
       "Invalid skill name: provide at least one of: title, description, triggers, content"},
      {&remove, Json::object(), true, "Invalid skill name: name is required"},
      {&read, Json{{"name", ""}}, true, "Invalid skill name: name is required"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> path;
    if (c.withProject) path = project;
    EXPECT_EQ(failure(*c.tool, c.given, path), c.error) << c.tool->name() << " " << c.given.dump();
  }
}

TEST_F(SkillToolsTest, ACreatedSkillIsListedAtOnceEvenUnderAPathWithBlanks) {
  const auto padded = "  " + project + "\n";
  // Leaves an empty list in the cache, stored under the trimmed path. Create must drop exactly
  // that entry, or the listing after it would still be empty.
  EXPECT_EQ(listed(Json{{"include_base", false}}, padded), Names{});  // the empty scan is cached now
  const auto created = runJSON(create,
                               Json{{"name", "My Skill"},
                                    {"description", " Does it. "},
                                    {"triggers", Json::array({"a", " ", " b "})},
                                    {"content", "Steps."}},
                               padded);
  EXPECT_EQ(created["success"], true);
  EXPECT_EQ(created["message"], "Skill created successfully");
  const auto& skill = created["skill"];
  // The name is lower-cased and its blank becomes a hyphen. The result also serves as folder name
  // and, as no title was given, as title.
  EXPECT_EQ(skill["name"], "my-skill");
  EXPECT_EQ(skill["title"], "my-skill");
  EXPECT_EQ(skill["description"], "Does it.");
  // Each trigger is trimmed and blank ones are dropped, so "a", " ", " b " leaves two.
  EXPECT_EQ(skill["triggers"], Json::array({"a", "b"}));
  EXPECT_EQ(skill["directory"], project + "/.kivo/skills/my-skill");
  EXPECT_EQ(skill["content_path"], project + "/.kivo/skills/my-skill/SKILL.md");
  // The raw answer writes slashes as \/, which is why it is searched as text here; the parsed
  // values above show plain slashes.
  EXPECT_NE(run(create, Json{{"name", "other"}, {"description", "d"}}, project).find("\\/"), std::string::npos);

  EXPECT_EQ(listed(Json{{"include_base", false}}, padded), (Names{"my-skill", "other"}));
  // Triggers given as a plain string instead of an array are ignored rather than refused.
  const auto noTriggers = runJSON(create, Json{{"name", "plain"}, {"description", "d"}, {"triggers", "a"}}, project);
  EXPECT_EQ(noTriggers["skill"]["triggers"], Json::array());
}

TEST_F(SkillToolsTest, UpdateAndDeleteChangeOnlyProjectSkills) {
  run(create, Json{{"name", "edit"}, {"description", "d"}, {"triggers", Json::array({"x"})}}, project);
  // The array holds just a blank, so it trims down to nothing and clears the old trigger x. Empty
  // content counts as given too and empties SKILL.md, whereas leaving the key out would not ask
  // for a change.
  const auto updated =
      runJSON(update, Json{{"name", "Edit"}, {"triggers", Json::array({" "})}, {"content", ""}}, project);
  EXPECT_EQ(updated["message"], "Skill updated successfully");
  EXPECT_EQ(updated["skill"]["triggers"], Json::array());
  EXPECT_FALSE(updated["skill"].contains("directory"));
  EXPECT_EQ(platform::paths::readFile(project + "/.kivo/skills/edit/SKILL.md"), "");

  // shared exists in the registry, but delete looks for a folder in the project and reports the
  // path it tried. The registry still holds both base skills afterwards.
  EXPECT_EQ(failure(remove, Json{{"name", "shared"}}, project), "Skill not found: " + project + "/.kivo/skills/shared");
  EXPECT_EQ(registry->allSkills().size(), 2u);
  const auto deleted = runJSON(remove, Json{{"name", " edit "}}, project);
  EXPECT_EQ(deleted["message"], "Skill deleted successfully");
  EXPECT_EQ(deleted["name"], "edit");
  EXPECT_EQ(deleted["directory"], project + "/.kivo/skills/edit");
  EXPECT_EQ(listed(Json{{"include_base", false}}, project), Names{});
}

TEST_F(SkillToolsTest, ReadFindsProjectSkillsByNormalisedNameAndBaseSkillsByExactName) {
  run(create, Json{{"name", "code-review"}, {"description", "d"}, {"content", "Look closely."}}, project);
  const auto fromProject = runJSON(read, Json{{"name", "Code Review"}}, project)["skill"];
  EXPECT_EQ(fromProject["source"], "project");
  // Searches for the text instead of comparing the whole, so the file may hold more than the
  // content passed to create.
  EXPECT_NE(fromProject["content"].get<std::string>().find("Look closely."), std::string::npos);

  // Exact has neither content nor a path and gives an empty string, not an error. It is also found
  // with a project set, since read falls back to the registry when the project has no such skill.
  EXPECT_EQ(runJSON(read, Json{{"name", "Exact"}}, project)["skill"]["content"], "");
  EXPECT_EQ(runJSON(read, Json{{"name", "shared"}}, std::nullopt)["skill"]["source"], "base");
  // The registry lookup minds upper and lower case, so exact does not find Exact. The message
  // shows the placeholder <project> in place of the real path, and just the name when there is no
  // project.
  EXPECT_EQ(failure(read, Json{{"name", "exact"}}, project), "Skill not found: <project>/.kivo/skills/exact");
  EXPECT_EQ(failure(read, Json{{"name", "exact"}}, std::nullopt), "Skill not found: exact");

  const auto folder = test::makeTempDirectory("content") / "SKILL.md";
  // A directory by the name of SKILL.md exists but cannot be read as a file. That makes it a skill
  // that is found with an unreadable body, which must be reported differently from one that is not
  // found.
  fs::create_directory(folder);
  registry->registerContributor(std::make_shared<StaticSkillContributor>(
      "broken", std::vector<SkillMetadata>{baseSkill("folder-body", std::nullopt, folder.string())}));
  EXPECT_EQ(failure(read, Json{{"name", "folder-body"}}, std::nullopt),
            "Skill metadata is missing or unreadable: " + folder.string());
  // A null registry acts like an empty one.
  const ReadSkillTool withoutRegistry{nullptr};
  EXPECT_EQ(failure(withoutRegistry, Json{{"name", "shared"}}, std::nullopt), "Skill not found: shared");
}

TEST_F(SkillToolsTest, ListingMergesSortsAndLimits) {
  // Has the same name as a base skill, so the merged list has two entries, not three, and shows
  // the project's title.
  test::writeSkillFolder(fs::path(project) / ".kivo/skills", "shared", test::skillMetadataJSON("shared", "Project"));
  const auto merged = runJSON(list, Json{{"include_content", true}}, project)["skills"];
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0]["name"], "Exact");
  EXPECT_EQ(merged[0]["is_project_skill"], false);
  EXPECT_FALSE(merged[0].contains("content_path"));
  // The key is left out, even though content was asked for, because this base skill has neither
  // content nor a path.
  EXPECT_FALSE(merged[0].contains("content"));
  EXPECT_EQ(merged[1]["title"], "Project");
  EXPECT_EQ(merged[1]["is_project_skill"], true);
  EXPECT_EQ(merged[1]["content"], "# body");

  std::vector<SkillMetadata> many;
  // Starting at 1000 gives all the names four digits, so they sort in the order of their numbers.
  for (int index = 0; index < 250; ++index) many.push_back(baseSkill("m" + std::to_string(1000 + index)));
  registry->registerContributor(std::make_shared<StaticSkillContributor>("many", many));
  const struct {
    Json limit;
    // There are 252 skills: 250 new ones, Exact and the project's shared. A limit of 500 is cut to
    // 200, the string "3" is read as a number and 2.7 is rounded down. "x" and null set no limit,
    // so all 252 come back, more than the highest limit allows. That total also shows that "no"
    // for include_base does not switch the base skills off.
    std::size_t count;
  } limits[] = {{500, 200}, {"3", 3}, {2.7, 2}, {"x", 252}, {Json(), 252}};
  for (const auto& c : limits) {
    EXPECT_EQ(listed(Json{{"limit", c.limit}, {"include_base", "no"}}, project).size(), c.count) << c.limit.dump();
  }
  // A limit of zero or less leaves nothing to list, which gives the same sentence as finding no
  // skills.
  for (const auto& limit : {Json(0), Json(-5)}) {
    EXPECT_EQ(run(list, Json{{"limit", limit}}, project),
              "No skills found under .kivo/skills, and no base skills are available.");
  }
  EXPECT_EQ(run(list, Json{{"include_base", false}}, std::nullopt),
            "No project is selected and no base skills are available.");
}

TEST_F(SkillToolsTest, ANamedProjectOutsideTheUsersProjectsNeedsApproval) {
  auto projects = std::make_shared<provider_project::DefaultProjectProvider>();
  auto conversations =
      std::make_shared<provider_conversation::DefaultConversationManager>(test::makeTempDirectory("conversations"));
  // This folder need not exist; the risk check works on the path the conversation names.
  conversations->createConversation(std::nullopt, "/work/chat-project", std::nullopt, std::nullopt);
  test::await(mainActor, projects->selectProject(project));
  SkillRuntime::projectProvider = projects;
  SkillRuntime::conversations = conversations;

  // Writing counts as medium risk inside the current project or a conversation's project, and as
  // high elsewhere. A closing slash and a leading blank must not matter. The path with /../other
  // begins with the project's path but leads out of it, so comparing prefixes without resolving
  // the dots would misjudge it. "/" contains the projects without being one of them.
  const struct {
    Json given;
    CommandRiskLevel writing;
  } cases[] = {
      {Json{{"name", "a"}}, CommandRiskLevel::medium},
      {Json{{"name", "a"}, {"project_path", project + "/"}}, CommandRiskLevel::medium},
      {Json{{"name", "a"}, {"project_path", " /work/chat-project"}}, CommandRiskLevel::medium},
      {Json{{"name", "a"}, {"project_path", project + "/../other"}}, CommandRiskLevel::high},
      {Json{{"name", "a"}, {"project_path", "/"}}, CommandRiskLevel::high},
  };
  for (const auto& c : cases) {
    const auto given = arguments(c.given);
    EXPECT_EQ(create.riskLevel(given), c.writing) << c.given.dump();
    EXPECT_EQ(update.riskLevel(given), c.writing) << c.given.dump();
    // Delete is high and list is safe whatever path is named, so neither depends on the project.
    EXPECT_EQ(remove.riskLevel(given), CommandRiskLevel::high);
    EXPECT_EQ(list.riskLevel(given), CommandRiskLevel::safe);
  }
  // Without a project argument or a conversation project the current project is the one written.
  EXPECT_EQ(runJSON(create, Json{{"name", "here"}, {"description", "d"}}, std::nullopt)["skill"]["directory"],
            project + "/.kivo/skills/here");
}

TEST_F(SkillToolsTest, DescribesItselfToTheModelAndTheUser) {
  const struct {
    const SuperAgentTool* tool;
    Json required;
    std::string summaryWithName;
    std::string summaryWithout;
  } cases[] = {
      {&create, Json::array({"name", "description"}), "创建技能 x", "创建技能"},
      {&update, Json::array({"name"}), "更新技能 x", "更新技能"},
      {&remove, Json::array({"name"}), "删除技能 x", "删除技能"},
      {&list, Json::array(), "列出技能", "列出技能"},
      {&read, Json::array({"name"}), "读取技能 x", "读取技能"},
  };
  for (const auto& c : cases) {
    const auto schema = c.tool->inputSchema(kit_agent_tool::LanguagePreference::english);
    // project_path is in none of these lists, because the tools fall back to the current project.
    EXPECT_EQ(schema["required"], c.required) << c.tool->name();
    EXPECT_EQ(schema["properties"]["project_path"]["description"],
              "Absolute path to the project directory containing the .kivo/skills folder. Defaults to the current "
              "project.");
    // The name is trimmed for display, so " x " shows as x, and list leaves it out altogether.
    EXPECT_EQ(c.tool->displaySummary(arguments(Json{{"name", " x "}})), c.summaryWithName);
    EXPECT_EQ(c.tool->displaySummary(arguments(Json::object())), c.summaryWithout);
    EXPECT_EQ(c.tool->executionCapability(), kit_agent_tool::ToolExecutionCapability::serialSideEffect);
    EXPECT_FALSE(c.tool->requiresApproval(arguments(Json::object())));
  }
  // A blank name is not the same as a missing one: it trims to nothing, but the blank after the
  // verb remains.
  EXPECT_EQ(create.displaySummary(arguments(Json{{"name", "  "}})), "创建技能 ");
  // Must agree with the limit that list applies when it runs, where 500 gave 200 entries.
  EXPECT_EQ(list.inputSchema(kit_agent_tool::LanguagePreference::english)["properties"]["limit"]["maximum"], 200);
}

}  // namespace
}  // namespace kivo::plugin_skill
