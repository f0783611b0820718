// The toolbar and settings models, the values their views show, and the observers that feed them.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewScreen.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "PluginSkill/SkillChatToolbar.hpp"
#include "PluginSkill/SkillObservers.hpp"
#include "PluginSkill/SkillService.hpp"
#include "PluginSkill/SkillSettings.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"
#include "ProviderSkill/DefaultSkillProvider.hpp"
#include "ProviderSkillTests/SkillFolders.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_skill {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using test::skillNames;

// Makes a skill in memory, without a file or triggers, to serve as a base skill or as a row to
// show.
SkillMetadata named(const std::string& name, const std::string& title = "T", const std::string& description = "") {
  return SkillMetadata::make(std::nullopt, name, title, description);
}

class SkillDesktopTest : public ::testing::Test {
 protected:
  // Makes a project on disk with one folder per name. An empty list writes no skill folder, so
  // `.kivo/skills` is not made here.
  fs::path projectWith(const Names& skills) {
    auto project = test::makeTempDirectory("project");
    for (const auto& name : skills) addSkill(project, name);
    return project;
  }
  void addSkill(const fs::path& project, const std::string& name) {
    test::writeSkillFolder(project / ".kivo/skills", name, test::skillMetadataJSON(name));
  }

  // Work queued for the main actor waits until a test pumps it with runUntilIdle or await, which
  // lets the tests look at a model while its load is still pending.
  platform::async::ScopedMainActor mainActor;
  // With this catalog no built-in skills appear, so the lists hold just what a test wrote to disk
  // or passed in. The service is shared by a test's models, and so is its cache.
  std::shared_ptr<SkillService> service = std::make_shared<SkillService>(
      30.0, 50, std::make_shared<SkillScanner>(), std::make_shared<BuiltinSkillCatalog>(std::nullopt, "none"));
};

TEST_F(SkillDesktopTest, TheToolbarShowsTheBaseAtOnceAndPublishesOnlyTheLatestLoad) {
  const auto model = std::make_shared<SkillChatToolbarViewModel>(service);
  const auto first = projectWith({"one"});
  const auto second = projectWith({"two"});
  const std::vector<SkillMetadata> base{named("base")};

  // The path is trimmed before use; the project and the base skills are in place as soon as the
  // call returns, before the main actor runs.
  model->update("  " + first.string() + "\n", base, false, false);
  EXPECT_EQ(model->currentProjectPath(), first.string());
  EXPECT_EQ(skillNames(model->skills()), Names{"base"});
  EXPECT_TRUE(model->isLoading());
  mainActor.runUntilIdle();
  // The loaded skills are merged with the base list and come out in name order.
  EXPECT_EQ(skillNames(model->skills()), (Names{"base", "one"}));
  EXPECT_FALSE(model->isLoading());

  // The same path and base start nothing new; the unchanged request ID is the evidence.
  const auto request = model->requestID();
  model->update(first.string(), base, false, false);
  EXPECT_EQ(model->requestID(), request);

  // The cached entry hides a new folder until the project's entry is dropped.
  addSkill(first, "added");
  model->update(first.string(), base, false, true);
  mainActor.runUntilIdle();
  EXPECT_EQ(skillNames(model->skills()), (Names{"added", "base", "one"}));

  // Nothing pumps the main actor between these two calls, so the first load has no chance to
  // publish before the second replaces it. A late result of the first would bring "one" into the
  // list.
  model->update(first.string(), base, true, false);
  model->update(second.string(), base, false, false);
  mainActor.runUntilIdle();
  EXPECT_EQ(model->currentProjectPath(), second.string());
  EXPECT_EQ(skillNames(model->skills()), (Names{"base", "two"}));

  // A path that trims to nothing means no project: there is no load and no task, and just the base
  // skills remain.
  model->update(" \n", base, false, false);
  EXPECT_EQ(model->currentProjectPath(), std::nullopt);
  EXPECT_FALSE(model->isLoading());
  EXPECT_FALSE(model->refreshTask());
  EXPECT_EQ(skillNames(model->skills()), Names{"base"});

  // The reset comes while a load is pending. Pumping afterwards gives that load its chance to
  // finish, and it must not fill the emptied model again.
  model->update(first.string(), base, false, false);
  model->reset();
  mainActor.runUntilIdle();
  EXPECT_TRUE(model->skills().empty());
  EXPECT_EQ(model->currentProjectPath(), std::nullopt);
  EXPECT_FALSE(model->isLoading());
}

TEST_F(SkillDesktopTest, TheToolbarViewsCountSearchAndDescribe) {
  const auto model = std::make_shared<SkillChatToolbarViewModel>(service);
  const SkillChatToolbarView control{model};
  EXPECT_EQ(control.label(), "Skills");
  EXPECT_EQ(control.tooltip(), "无可用技能");
  // Without a project the base skills alone are shown, so the count is right without pumping the
  // main actor.
  model->update(std::nullopt, {named("a"), named("b"), named("c")}, false, false);
  EXPECT_EQ(control.label(), "3");
  EXPECT_EQ(control.tooltip(), "3 个可用技能");

  // The entries differ in where a search can hit: "lint" has no description and no space in its
  // texts, and "deploy" has "code" only as a trigger.
  const std::vector<SkillMetadata> skills{named("review", "Code Review", "Looks closely."), named("lint", "Lint", ""),
                                          SkillMetadata::make(std::nullopt, "deploy", "Ship", "Go live", {"code"})};
  // The search ignores case and is not trimmed. A single space matches "Code Review" by its title
  // and "deploy" by its description "Go live", but finds nothing in "lint". The rows keep the
  // given order.
  const struct {
    std::string search;
    Names shown;
    SkillListView::Content content;
  } cases[] = {
      {"", {"review", "lint", "deploy"}, SkillListView::Content::rows},
      {"CO", {"review"}, SkillListView::Content::rows},  // the trigger "code" does not count
      {" ", {"review", "deploy"}, SkillListView::Content::rows},
      {"LIN", {"lint"}, SkillListView::Content::rows},
      {"zz", {}, SkillListView::Content::noMatch},
  };
  for (const auto& c : cases) {
    const SkillListView list{skills, c.search};
    EXPECT_EQ(skillNames(list.filteredSkills()), c.shown) << '"' << c.search << '"';
    EXPECT_EQ(list.content(), c.content);
  }
  // An empty list is told apart from a search without a hit, since the two lead to different
  // texts.
  EXPECT_EQ(SkillListView{}.content(), SkillListView::Content::noSkills);
  EXPECT_FALSE(SkillRowView{skills[1]}.showsDescription());
  EXPECT_TRUE(SkillRowView{skills[0]}.showsDescription());
}

TEST_F(SkillDesktopTest, TheDrawnPillCountsAndTheDrawnListFiltersAsTheSearchIsTyped) {
  const auto model = std::make_shared<SkillChatToolbarViewModel>(service);
  ui_core::ViewGraph pill(ui_core::AnyView(SkillChatToolbarView{model}));
  // The order matters: pending main actor work runs first so the model is up to date, then the
  // graph picks up the change, and the layout comes last.
  auto refresh = [&](ui_core::ViewGraph& graph) {
    mainActor.runUntilIdle();
    graph.update();
    graph.layout({320, 420});
  };
  refresh(pill);
  EXPECT_TRUE(ui_core::testing::showsText(pill.root(), "Skills"));
  model->update(std::nullopt, {named("a"), named("b"), named("c")}, false, false);
  refresh(pill);
  EXPECT_TRUE(ui_core::testing::showsText(pill.root(), "3")) << "the pill follows its model";

  const std::vector<SkillMetadata> skills{named("review", "Code Review", "Looks closely."), named("lint", "Lint", "")};
  ui_core::ViewGraph list(ui_core::AnyView(SkillListView{skills, {}}));
  refresh(list);
  EXPECT_NE(list.findByIdentifier("kivo.skills.row.review"), nullptr);
  EXPECT_NE(list.findByIdentifier("kivo.skills.row.lint"), nullptr);
  // 0 stands for "no field found", which the assertion after the walk relies on.
  ui_core::NodeID field = 0;
  ui_core::testing::collectNodes(list.root(), [&](const ui_core::Node& node) {
    if (node.kind == ui_core::NodeKind::textField) field = node.id;
  });
  ASSERT_NE(field, 0u);
  // Typing goes through the field's node and not through the view's value, so this covers the path
  // from the input to the filtered rows.
  list.setText(field, "lin");
  refresh(list);
  EXPECT_EQ(list.findByIdentifier("kivo.skills.row.review"), nullptr);
  EXPECT_NE(list.findByIdentifier("kivo.skills.row.lint"), nullptr);
  // With no match the list shows the heading "No Skills" but not the sentence about the project.
  list.setText(field, "zz");
  refresh(list);
  EXPECT_TRUE(ui_core::testing::showsText(list.root(), "No Skills"));
  EXPECT_FALSE(ui_core::testing::showsText(list.root(), "No skills available for the current project."))
      << "a search that matches nothing is not an empty project";
}

// The popover the pill opens, laid out in the room a popup window offers it: the search at its
// top with the keyboard focus, the rows right under it, for a short list and a long one alike.
TEST_F(SkillDesktopTest, ThePopoverOpensWithTheFocusedSearchAtItsTop) {
  const auto model = std::make_shared<SkillChatToolbarViewModel>(service);
  ui_core::testing::Screen pill(ui_core::AnyView(SkillChatToolbarView{model}), {320, 40});
  // One skill leaves most of the room free and twelve fill more of it; a layout that centres its
  // content would push the search down for the short list.
  for (const std::size_t count : {std::size_t(1), std::size_t(2), std::size_t(12)}) {
    SCOPED_TRACE(count);
    std::vector<SkillMetadata> skills;
    for (std::size_t i = 0; i < count; ++i) skills.push_back(named("skill" + std::to_string(i), "Skill", "Does one thing."));
    model->update(std::nullopt, skills, false, false);
    pill.refresh(mainActor);
    // The button toggles: this press opens the popover and the one at the end of the round closes
    // it, so each round starts closed.
    ASSERT_TRUE(pill.press("kivo.skills.toolbar"));
    pill.refresh(mainActor);
    const auto surfaces = pill.graph.presentedSurfaces();
    // Exactly one surface also shows that the popover of the round before is gone.
    ASSERT_EQ(surfaces.size(), 1u);
    // The popover's content is laid out in a screen of its own, larger than the pill's, as it
    // would be in a separate window.
    ui_core::testing::Screen popover(surfaces[0].content, {480, 640});
    popover.refresh(mainActor);
    const ui_core::Node* field = popover.field("kivo.skills.list");
    ASSERT_TRUE(field);
    // Both pointers come from the same graph, so comparing addresses is enough to say that the
    // search has the focus.
    EXPECT_EQ(popover.graph.focusedNode(), field);
    const ui_core::Rect shown = popover.graph.root().frame();
    // The distance is taken from the top of the root's frame, so it does not depend on where the
    // root itself starts.
    EXPECT_LE(field->frame().minY() - shown.minY(), 20) << "a band above the search";
    const ui_core::Node* first = popover.find("kivo.skills.row.skill0");
    ASSERT_TRUE(first);
    EXPECT_LE(first->frame().minY() - field->frame().maxY(), 30) << "a band between the search and the rows";
    ASSERT_TRUE(pill.press("kivo.skills.toolbar"));
    pill.refresh(mainActor);
  }
}

TEST_F(SkillDesktopTest, TheSettingsPageKeepsItsSelectionWhileTheProjectIsListed) {
  const auto model = std::make_shared<SkillSettingsViewModel>(service);
  const auto beta = projectWith({"shared", "own"});
  const auto alpha = projectWith({});
  std::size_t changes = 0;
  // The handle is kept in a local for the whole test so that the counter goes on receiving the
  // model's announcements.
  const auto watching = model->observeWillChange([&] { ++changes; });
  const SkillSettingsView page{model};
  EXPECT_EQ(page.skillsColumn(), SkillSettingsView::SkillsColumn::selectProject);

  // "beta" is given first and "Alpha" sorts first. The selection takes the first in the given
  // order, while sortedProjects() orders by name without regard to case.
  model->setProjects({{"beta", beta.string(), std::nullopt}, {"Alpha", alpha.string(), std::nullopt}});
  model->reconcileSelection();
  mainActor.runUntilIdle();
  EXPECT_EQ(model->selectedProjectPath(), beta.string());
  EXPECT_EQ(skillNames(model->projectSkills()), (Names{"own", "shared"}));
  EXPECT_EQ(model->sortedProjects().front().name, "Alpha");
  model->setBaseSkills({named("shared"), named("builtin")});
  // The project has "own" and "shared", the base "shared" and "builtin". The shared name counts
  // once, which gives 3 and not 4.
  EXPECT_EQ(model->totalSkillCount(), 3u);
  EXPECT_EQ(page.skillsColumn(), SkillSettingsView::SkillsColumn::sections);

  model->setProjects({{"Alpha", alpha.string(), std::nullopt}, {"beta", beta.string(), std::nullopt}});
  // Setting the projects announces changes of its own, so the counter is cleared after it. What is
  // counted is the reconciling alone, which must stay silent while the selected project is still
  // listed, even at another position.
  changes = 0;
  model->reconcileSelection();
  mainActor.runUntilIdle();
  EXPECT_EQ(changes, 0u);
  EXPECT_EQ(model->selectedProjectPath(), beta.string());

  // The selected project has left the list, so reconciling moves on to the first one remaining and
  // its skills replace the old ones.
  model->setProjects({{"Alpha", alpha.string(), std::nullopt}});
  model->reconcileSelection();
  mainActor.runUntilIdle();
  EXPECT_EQ(model->selectedProjectPath(), alpha.string());
  EXPECT_TRUE(model->projectSkills().empty());
  // The selected project has no skills either, so with the base list empty nothing is left to
  // show.
  model->setBaseSkills({});
  EXPECT_EQ(page.skillsColumn(), SkillSettingsView::SkillsColumn::noSkills);

  // Choosing another project before the first load ends drops that load's result.
  model->setProjects({{"Alpha", alpha.string(), std::nullopt}, {"beta", beta.string(), std::nullopt}});
  // Both choices are made before the main actor runs. "beta" has skills and "alpha" has none, so a
  // result published for the wrong project would show up as a list that is not empty.
  model->chooseProject(beta.string());
  model->chooseProject(alpha.string());
  mainActor.runUntilIdle();
  EXPECT_TRUE(model->projectSkills().empty());

  // The error takes precedence over the "no skills" content the column showed a moment ago.
  model->setErrorMessage("Broken");
  EXPECT_EQ(page.skillsColumn(), SkillSettingsView::SkillsColumn::error);
  // With no project left, reconciling clears the selection and the error message along with it.
  model->setProjects({});
  model->reconcileSelection();
  EXPECT_EQ(model->selectedProjectPath(), std::nullopt);
  EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(SkillDesktopTest, RefreshRereadsTheDiskAndTheDirectoryIsCreatedBeforeItIsShown) {
  const auto model = std::make_shared<SkillSettingsViewModel>(service);
  const auto project = projectWith({"one"});
  model->setProjects({{"p", project.string(), std::nullopt}});
  // Nothing has been selected yet; appearing is what selects the project and starts its load.
  SkillSettingsView{model}.onAppear();
  mainActor.runUntilIdle();
  EXPECT_EQ(skillNames(model->projectSkills()), Names{"one"});
  addSkill(project, "two");
  // A plain load is answered from the cache, so the folder just added stays unseen until refresh()
  // reads the disk again.
  test::await(mainActor, model->loadProjectSkills());
  EXPECT_EQ(skillNames(model->projectSkills()), Names{"one"});
  test::await(mainActor, model->refresh());
  EXPECT_EQ(skillNames(model->projectSkills()), (Names{"one", "two"}));

  const auto bare = test::makeTempDirectory("bare");
  model->setProjects({{"bare", bare.string(), std::nullopt}});
  model->chooseProject(bare.string());
  std::vector<fs::path> revealed;
  // The handler is process-wide and captures a local by reference, so the previous one has to be
  // restored before `revealed` goes out of scope. It also keeps the test from opening a real file
  // manager.
  const auto previous = platform::workspace::setRevealHandler([&](const fs::path& path) { revealed.push_back(path); });
  model->openSkillsDirectory();
  platform::workspace::setRevealHandler(previous);
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_TRUE(fs::is_directory(bare / ".kivo/skills"));
  // equivalent() compares the directories themselves, so another spelling of the same path, such
  // as one through a linked temporary directory, still passes.
  EXPECT_TRUE(fs::equivalent(revealed[0], bare / ".kivo/skills"));
}

TEST_F(SkillDesktopTest, TheObserversFollowTheCurrentProjectTheProjectListAndTheContributors) {
  auto projects = std::make_shared<provider_project::DefaultProjectProvider>();
  auto registry = std::make_shared<provider_skill::DefaultSkillProvider>();
  const auto first = projectWith({"one"});
  // The project is selected before the observers exist, so the first checks show that they take
  // over the present state and do not just react to later events.
  test::await(mainActor, projects->selectProject(first.string()));
  const auto toolbar = std::make_shared<SkillChatToolbarViewModel>(service);
  const auto settings = std::make_shared<SkillSettingsViewModel>(service);
  const auto toolbarObserver = SkillChatToolbarObserver::make(projects, registry, toolbar);
  const auto settingsObserver = SkillSettingsObserver::make(projects, registry, settings);
  mainActor.runUntilIdle();
  EXPECT_EQ(skillNames(toolbar->skills()), Names{"one"});
  EXPECT_EQ(settings->selectedProjectPath(), first.string());

  // Registering a contributor reaches both models: the toolbar merges its skill with the
  // project's, and the settings keep it apart as a base skill.
  registry->registerContributor(
      std::make_shared<StaticSkillContributor>("c", std::vector<SkillMetadata>{named("base")}));
  mainActor.runUntilIdle();
  EXPECT_EQ(skillNames(toolbar->skills()), (Names{"base", "one"}));
  EXPECT_EQ(skillNames(settings->baseSkills()), Names{"base"});

  const auto second = projectWith({"two"});
  // The toolbar switches to the new project, while the settings' list grows to hold both.
  test::await(mainActor, projects->selectProject(second.string()));
  mainActor.runUntilIdle();
  EXPECT_EQ(skillNames(toolbar->skills()), (Names{"base", "two"}));
  EXPECT_EQ(settings->projects().size(), 2u);

  // Opening a file is not a change of project, so the toolbar must not start another load for it.
  const auto request = toolbar->requestID();
  projects->openFile("/tmp/file.txt");
  EXPECT_EQ(toolbar->requestID(), request);

  toolbarObserver->cancel();
  settingsObserver->cancel();
  // A second cancel is allowed and changes nothing.
  settingsObserver->cancel();
  // The provider goes back to the first project, but the toolbar stays on the second, because its
  // observer no longer listens.
  test::await(mainActor, projects->selectProject(first.string()));
  mainActor.runUntilIdle();
  EXPECT_EQ(toolbar->currentProjectPath(), second.string());
}


// The drawn page: rows in name order, the selected project's two sections and the merged count, a
// pressed row choosing its project, and the header's two buttons reaching the disk.
TEST_F(SkillDesktopTest, TheDrawnSettingsPageListsChoosesRefreshesAndOpens) {
  using ui_core::testing::showsText;
  // The model starts without projects, so the first drawing shows the empty text of both columns
  // and a count of zero.
  const auto model = std::make_shared<SkillSettingsViewModel>(service);
  ui_core::testing::Screen page(ui_core::AnyView(SkillSettingsView{model}), {1000, 640});
  page.refresh(mainActor);
  EXPECT_TRUE(showsText(page.graph.root(), "No projects yet"));
  EXPECT_TRUE(showsText(page.graph.root(), "Select a project"));
  EXPECT_TRUE(showsText(page.graph.root(), "0 skills"));

  const auto beta = projectWith({"shared", "own"});
  const auto alpha = projectWith({});
  model->setProjects({{"beta", beta.string(), std::nullopt}, {"Alpha", alpha.string(), std::nullopt}});
  model->setBaseSkills({named("shared", "Shared built-in"), named("builtin")});
  model->reconcileSelection();
  page.refresh(mainActor);
  // The row identifiers contain the full path, so two projects with the same name would still have
  // separate rows.
  const auto* alphaRow = page.find("kivo.skills.settings.project." + alpha.string());
  const auto* betaRow = page.find("kivo.skills.settings.project." + beta.string());
  ASSERT_TRUE(alphaRow && betaRow);
  EXPECT_LT(alphaRow->frame().midY(), betaRow->frame().midY()) << "rows by name, the selection by workspace order";
  EXPECT_EQ(model->selectedProjectPath(), beta.string());
  EXPECT_TRUE(showsText(page.graph.root(), "3 skills")) << "a project skill over a shared one of its name counts once";
  // Each section counts its own skills, so "shared" is in both figures of 2 while the total above
  // has it once.
  EXPECT_TRUE(showsText(page.graph.root(), "2 Project Skills"));
  EXPECT_TRUE(showsText(page.graph.root(), "2 Built-in & Plugin Skills"));
  EXPECT_TRUE(page.find("kivo.skills.row.own"));
  EXPECT_TRUE(page.find("kivo.skills.row.builtin"));
  // Assistive technologies get each project as a named button, the selected one marked.
  const auto tree = page.graph.accessibilityTree();
  // A lambda cannot refer to itself by name when its type is deduced, hence the std::function. It
  // searches depth first and returns a pointer into the tree, so `tree` has to stay alive while
  // the result is used.
  std::function<const ui_core::AccessibilityElement*(const ui_core::AccessibilityElement&, const std::string&)> byID =
      [&](const ui_core::AccessibilityElement& at, const std::string& id) -> const ui_core::AccessibilityElement* {
    if (at.identifier == id) return &at;
    for (const auto& child : at.children)
      if (const auto* found = byID(child, id)) return found;
    return nullptr;
  };
  // Just one of the two rows may be marked as selected, and the label joins name and path so that
  // projects of the same name can be told apart.
  for (const auto& [name, path, selected] : {std::tuple{"beta", beta.string(), true}, std::tuple{"Alpha", alpha.string(), false}}) {
    const auto* row = byID(tree, "kivo.skills.settings.project." + path);
    ASSERT_TRUE(row) << name;
    EXPECT_EQ(row->role, ui_core::AccessibilityRole::button) << name;
    EXPECT_EQ(row->isSelected, selected) << name;
    EXPECT_TRUE(row->canPress);
    EXPECT_EQ(row->label, std::string(name) + ", " + path);
  }

  // The press goes through the drawn row, and the model's selection changes with it. The "own" row
  // disappears because it belonged to the other project.
  ASSERT_TRUE(page.press("kivo.skills.settings.project." + alpha.string()));
  page.refresh(mainActor);
  EXPECT_EQ(model->selectedProjectPath(), alpha.string());
  EXPECT_TRUE(showsText(page.graph.root(), "No project skills yet"));
  EXPECT_FALSE(page.find("kivo.skills.row.own"));

  // Open creates the missing directory and shows it; Refresh then reads a skill written since.
  std::vector<fs::path> revealed;
  // The handler is swapped only around the press, and the result is checked without pumping: the
  // directory is created and revealed within the press itself.
  const auto previous = platform::workspace::setRevealHandler([&](const fs::path& path) { revealed.push_back(path); });
  ASSERT_TRUE(page.press("kivo.skills.settings.open"));
  platform::workspace::setRevealHandler(previous);
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_TRUE(fs::is_directory(alpha / ".kivo/skills"));
  // The skill is written after the project was already listed as empty, so it can only appear if
  // the button makes the service read the disk again.
  addSkill(alpha, "fresh");
  ASSERT_TRUE(page.press("kivo.skills.settings.refresh"));
  page.refresh(mainActor);
  EXPECT_TRUE(page.find("kivo.skills.row.fresh"));

  // Both sources have to be emptied, since a remaining base skill would keep its section on the
  // page. The refresh then drops the deleted skill, which the cache would otherwise still supply.
  model->setBaseSkills({});
  fs::remove_all(alpha / ".kivo/skills/fresh");
  ASSERT_TRUE(page.press("kivo.skills.settings.refresh"));
  page.refresh(mainActor);
  EXPECT_TRUE(showsText(page.graph.root(), "No Skills"));
}
}  // namespace
}  // namespace kivo::plugin_skill
