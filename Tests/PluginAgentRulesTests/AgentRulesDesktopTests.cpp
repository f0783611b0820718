// The toolbar and settings models, the values their views show, and the observers that feed them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewScreen.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "PluginAgentRules/AgentRulesObservers.hpp"
#include "PluginAgentRules/AgentRulesService.hpp"
#include "PluginAgentRules/AgentRulesViews.hpp"
#include "PluginAgentRulesTests/RuleFolders.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_agent_rules {
namespace {

namespace fs = std::filesystem;
using platform::async::Continuation;
using platform::async::Task;
using Names = std::vector<std::string>;
using Rules = std::vector<AgentRuleMetadata>;

// The values are given by position and must follow the field order of AgentRuleMetadata. The "/r/"
// path need not exist, because the held loaders do not touch the disk.
AgentRuleMetadata metadata(const std::string& id, const std::string& title = "T", const std::string& description = "") {
  return AgentRuleMetadata{id, id + ".md", title, description, 1000, platform::foundation::Date::now(), "/r/" + id};
}

Names ids(const Rules& rules) {
  Names result;
  for (const auto& rule : rules) result.push_back(rule.id);
  return result;
}

// Loaders whose answers the test gives, one call at a time, in any order.
struct HeldLoaders {
  // A call's path and its continuation are appended in the same order, so once the executor is
  // idle, index n in listCalls and in lists means the same request. readCalls and reads pair up in
  // the same way.
  Names listCalls;
  std::vector<Continuation<Rules>> lists;
  Names readCalls;
  std::vector<Continuation<AgentRule>> reads;

  // A static coroutine taking its state as parameters: they are copied into the coroutine frame
  // and last until it ends. A lambda coroutine would keep its captures in the lambda object, which
  // may be gone by the time the test answers.
  static Task<Rules> waitForList(HeldLoaders* self, std::string path) {
    self->listCalls.push_back(std::move(path));
    // The continuation is stored instead of resumed, so the task stays suspended until the test
    // calls resume or resumeThrowing on it.
    auto waiting = platform::async::withContinuation<Rules>(
        [self](Continuation<Rules> continuation) { self->lists.push_back(std::move(continuation)); });
    co_return co_await std::move(waiting);
  }
  static Task<AgentRule> waitForRead(HeldLoaders* self, std::string path, std::string filename) {
    // Both arguments go into one string, for example "/p|first.md", so that one comparison checks
    // project, file and call order.
    self->readCalls.push_back(path + "|" + filename);
    auto waiting = platform::async::withContinuation<AgentRule>(
        [self](Continuation<AgentRule> continuation) { self->reads.push_back(std::move(continuation)); });
    co_return co_await std::move(waiting);
  }
  RulesLoader listing() {
    // Captures this, so the HeldLoaders object must stay in place and outlive the models that call
    // the loader.
    return [this](std::string path) { return waitForList(this, std::move(path)); };
  }
  RuleLoader reading() {
    return [this](std::string path, std::string filename) {
      return waitForRead(this, std::move(path), std::move(filename));
    };
  }
};

AgentRule document(const std::string& id) {
  AgentRule rule;
  rule.id = id;
  rule.filename = id + ".md";
  rule.title = "Title " + id;
  rule.content = "# " + id;
  return rule;
}

class AgentRulesDesktopTest : public ::testing::Test {
 protected:
  std::shared_ptr<AgentRulesToolbarViewModel> toolbar() {
    return AgentRulesToolbarViewModel::make(held.listing(), held.reading());
  }
  // Without a path the notification carries no project key at all, rather than an empty one.
  void announce(std::optional<std::string> path) {
    platform::notifications::UserInfo info;
    if (path) info[AgentRulesChange::projectPathKey] = *path;
    platform::notifications::NotificationCenter::defaultCenter().post(AgentRulesChange::didChangeNotification, nullptr,
                                                                      std::move(info));
    // Lets a reload started by the announcement reach the held loader, so callers can check
    // listCalls as soon as this returns.
    mainActor.runUntilIdle();
  }

  // Declared before held, so the continuations still waiting there are destroyed while the main
  // actor exists.
  platform::async::ScopedMainActor mainActor;
  HeldLoaders held;
};

TEST_F(AgentRulesDesktopTest, TheToolbarListsTheTrimmedProjectAndKeepsOnlyTheLatestAnswer) {
  const auto model = toolbar();
  // A path of nothing but whitespace trims to no project, so no request starts and the loading
  // flag stays off.
  model->setCurrentProjectPath(" \n");
  mainActor.runUntilIdle();
  EXPECT_EQ(model->currentProjectPath(), std::nullopt);
  EXPECT_FALSE(model->isLoading());
  EXPECT_TRUE(held.listCalls.empty());

  model->setCurrentProjectPath("  /p \n");
  // Setting the same path again is not skipped: it starts a second request, which replaces the
  // first.
  model->setCurrentProjectPath("/p");
  mainActor.runUntilIdle();
  EXPECT_EQ(held.listCalls, (Names{"/p", "/p"}));
  // Both requests are for "/p", so a stale answer must be told apart by its request and not by its
  // path.
  held.lists[0].resume(Rules{metadata("stale")});
  mainActor.runUntilIdle();
  EXPECT_TRUE(model->rules().empty());
  // The dropped answer must leave the flag alone, since it now belongs to the second request.
  EXPECT_TRUE(model->isLoading());
  held.lists[1].resume(Rules{metadata("a"), metadata("b")});
  mainActor.runUntilIdle();
  EXPECT_EQ(ids(model->rules()), (Names{"a", "b"}));
  EXPECT_FALSE(model->isLoading());

  // Answers for the previous project are dropped, successes and failures alike.
  model->setCurrentProjectPath("/q");
  model->setCurrentProjectPath("/r");
  mainActor.runUntilIdle();
  // Index 2 is the request for "/q", already replaced by "/r". Setting "/s" before the executor
  // runs makes "/r" at index 3 out of date as well, so neither its failure nor the answer for "/q"
  // may show.
  held.lists[2].resume(Rules{metadata("q")});
  model->setCurrentProjectPath("/s");
  mainActor.runUntilIdle();
  held.lists[3].resumeThrowing(AgentRulesError(AgentRulesError::Kind::directoryUnreadable, "/r"));
  mainActor.runUntilIdle();
  EXPECT_TRUE(model->rules().empty());
  EXPECT_TRUE(model->isLoading());
  // A failure of the current request gives an empty list and no message.
  held.lists[4].resumeThrowing(AgentRulesError(AgentRulesError::Kind::directoryUnreadable, "/s"));
  mainActor.runUntilIdle();
  EXPECT_TRUE(model->rules().empty());
  EXPECT_FALSE(model->isLoading());
}

TEST_F(AgentRulesDesktopTest, OnlyTheLastTappedRuleOpensAndGoingBackCancelsTheRead) {
  const auto model = toolbar();
  // Without a project there is nothing to read from, so the tap starts no read and no loading.
  model->selectRule(metadata("none"));
  EXPECT_TRUE(held.readCalls.empty());
  EXPECT_FALSE(model->isLoadingSelectedRule());

  model->setCurrentProjectPath("/p");
  model->selectRule(metadata("first"));
  model->selectRule(metadata("second"));
  mainActor.runUntilIdle();
  EXPECT_EQ(held.readCalls, (Names{"/p|first.md", "/p|second.md"}));
  EXPECT_TRUE(model->isLoadingSelectedRule());
  // Answered in reverse order: the later tap's document arrives first, and the one for "first"
  // comes after it and must not replace it.
  held.reads[1].resume(document("second"));
  held.reads[0].resume(document("first"));
  mainActor.runUntilIdle();
  ASSERT_TRUE(model->selectedRule());
  EXPECT_EQ(model->selectedRule()->id, "second");
  EXPECT_FALSE(model->isLoadingSelectedRule());

  model->selectRule(metadata("third"));
  mainActor.runUntilIdle();
  // Going back drops the opened rule and ends the loading at once, without waiting for the read
  // still under way.
  model->clearSelection();
  EXPECT_FALSE(model->isLoadingSelectedRule());
  // The held read can still be answered after the cancel; its document is ignored.
  held.reads[2].resume(document("third"));
  mainActor.runUntilIdle();
  EXPECT_EQ(model->selectedRule(), std::nullopt);

  // A failed read opens nothing and ends the loading.
  model->selectRule(metadata("missing"));
  mainActor.runUntilIdle();
  held.reads[3].resumeThrowing(AgentRulesError(AgentRulesError::Kind::fileNotFound, "/p/missing.md"));
  mainActor.runUntilIdle();
  EXPECT_EQ(model->selectedRule(), std::nullopt);
  EXPECT_FALSE(model->isLoadingSelectedRule());
}

TEST_F(AgentRulesDesktopTest, AnAnnouncementForTheCurrentProjectReloadsAndKeepsTheOpenedRule) {
  const auto model = toolbar();
  model->setCurrentProjectPath("/work/p");
  mainActor.runUntilIdle();
  held.lists[0].resume(Rules{metadata("a")});
  model->selectRule(metadata("a"));
  mainActor.runUntilIdle();
  held.reads[0].resume(document("a"));
  mainActor.runUntilIdle();

  // An announcement for another project and one that names no project both leave the list as it
  // is, so the count stays at one request.
  for (const auto& other : {std::optional<std::string>("/work/other"), std::optional<std::string>()}) announce(other);
  EXPECT_EQ(held.listCalls.size(), 1u);
  // Normalizes to "/work/p": the "." goes, "x/.." cancels out and the trailing slash is ignored.
  // The comparison therefore works on normalized paths, not on the raw text.
  announce("/work/./x/../p/");
  EXPECT_EQ(held.listCalls.size(), 2u);
  held.lists[1].resume(Rules{metadata("a"), metadata("new")});
  mainActor.runUntilIdle();
  EXPECT_EQ(ids(model->rules()), (Names{"a", "new"}));
  // The reload replaced the rows but left the rule opened earlier in place.
  ASSERT_TRUE(model->selectedRule());

  // After stop() running requests and announcements change nothing.
  announce("/work/p");
  // Called while the third listing is unanswered, so the test covers both a late answer and a
  // later announcement. The count of 3 below includes that listing and nothing after it.
  model->stop();
  EXPECT_FALSE(model->isObservingChanges());
  held.lists[2].resume(Rules{metadata("late")});
  mainActor.runUntilIdle();
  announce("/work/p");
  EXPECT_EQ(held.listCalls.size(), 3u);
  EXPECT_TRUE(model->rules().empty());
  EXPECT_EQ(model->currentProjectPath(), std::nullopt);
  EXPECT_EQ(model->selectedRule(), std::nullopt);
}

TEST_F(AgentRulesDesktopTest, ThePopoverFiltersByTitleIdAndDescriptionAndShowsItsStates) {
  const auto model = toolbar();
  // The pill holds the model and works out its texts on each call, so this const value goes from
  // "0" to "4" as the model changes.
  const AgentRulesChatToolbarView pill{model};
  EXPECT_EQ(pill.countText(), "0");
  EXPECT_EQ(pill.tooltip(), "无可用规则");
  // The popover's list shares the pill's model and follows its later changes, while searchText
  // belongs to this list value alone.
  AgentRulesListView list = pill.popoverContent();
  EXPECT_EQ(list.shownBody(), AgentRulesListView::Body::noRules);

  model->setCurrentProjectPath("/p");
  // Loading shows as soon as the path is set, before the executor has started the request.
  EXPECT_EQ(list.shownBody(), AgentRulesListView::Body::loading);
  mainActor.runUntilIdle();
  // The first three rules carry "abc" in a different field each, and in mixed case, so one search
  // proves all three fields and that case is ignored. The fourth has it nowhere.
  held.lists[0].resume(Rules{metadata("by-title", "Has ABC inside"), metadata("abc-id"),
                             metadata("by-description", "T", "mentions aBc"), metadata("other")});
  mainActor.runUntilIdle();
  EXPECT_EQ(pill.countText(), "4");
  EXPECT_EQ(pill.tooltip(), "4 个可用规则");

  EXPECT_EQ(ids(list.filteredRules()), (Names{"by-title", "abc-id", "by-description", "other"}));
  list.searchText = "abc";
  EXPECT_EQ(ids(list.filteredRules()), (Names{"by-title", "abc-id", "by-description"}));
  list.searchText = ".md";
  // Every filename here ends in ".md", yet nothing matches: filenames are not searched.
  EXPECT_EQ(list.shownBody(), AgentRulesListView::Body::noMatch);
  // Not trimmed: a blank filters too.
  list.searchText = " ";
  // "Has ABC inside" and "mentions aBc" contain a blank, while the other titles, ids and
  // descriptions do not.
  EXPECT_EQ(ids(list.filteredRules()), (Names{"by-title", "by-description"}));

  list.searchText = "other";
  EXPECT_EQ(list.shownBody(), AgentRulesListView::Body::rows);
  const auto rows = list.rows();
  ASSERT_EQ(rows.size(), 1u);
  // This rule has an empty description, so its row leaves that line out.
  EXPECT_FALSE(rows[0].showsDescription());
  EXPECT_FALSE(rows[0].sizeText().empty());
  // The tap goes through the shared model, which asks the held loader for the document; the detail
  // appears once that is answered.
  rows[0].onTap();
  mainActor.runUntilIdle();
  held.reads[0].resume(document("other"));
  mainActor.runUntilIdle();
  EXPECT_EQ(list.shownBody(), AgentRulesListView::Body::detail);
  EXPECT_TRUE(list.showsBackButton());
  // Closing the detail clears the model's selection but not the list's search text, so the same
  // filtered row is back.
  list.goBack();
  EXPECT_EQ(list.shownBody(), AgentRulesListView::Body::rows);
  EXPECT_EQ(list.searchText, "other");
}

TEST_F(AgentRulesDesktopTest, TheDrawnListOpensATappedRuleAndItsBackButtonReturns) {
  const auto model = toolbar();
  ui_core::ViewGraph pill(ui_core::AnyView(AgentRulesChatToolbarView{model}));
  ui_core::ViewGraph list(ui_core::AnyView(AgentRulesListView{model, {}}));
  // The order matters: pending work changes the model first, then each graph picks up the change,
  // and the layout gives the frames that click reads.
  auto refresh = [&] {
    mainActor.runUntilIdle();
    for (auto* graph : {&pill, &list}) {
      graph->update();
      graph->layout({360, 480});
    }
  };
  // Presses and releases at the centre of the element's laid-out frame. The identifier must be in
  // the drawn tree, because the lookup's result is used without a null check, so refresh has to
  // come first.
  auto click = [&](const std::string& id) {
    const auto frame = list.findByIdentifier(id)->frame();
    list.pointerPressed({frame.midX(), frame.midY()});
    list.pointerReleased({frame.midX(), frame.midY()});
  };
  refresh();
  EXPECT_TRUE(ui_core::testing::showsText(pill.root(), "0"));
  EXPECT_TRUE(ui_core::testing::showsText(list.root(), "No rules available for the current project."));

  model->setCurrentProjectPath("/p");
  // The request starts on the executor, so lists[0] exists only after this run.
  mainActor.runUntilIdle();
  held.lists[0].resume(Rules{metadata("style", "Code style"), metadata("tests")});
  refresh();
  EXPECT_TRUE(ui_core::testing::showsText(pill.root(), "2"));
  ASSERT_NE(list.findByIdentifier("kivo.rules.row.style"), nullptr);
  EXPECT_EQ(list.findByIdentifier("kivo.rules.back"), nullptr);

  click("kivo.rules.row.style");
  refresh();
  // An ASSERT, because the next line indexes reads and would run past its end if the tap had
  // opened nothing.
  ASSERT_EQ(held.reads.size(), 1u) << "a tap on the row opens its rule";
  held.reads[0].resume(document("style"));
  refresh();
  EXPECT_NE(list.findByIdentifier("kivo.rules.back"), nullptr);
  EXPECT_EQ(list.findByIdentifier("kivo.rules.row.style"), nullptr) << "the opened rule replaces the rows";
  click("kivo.rules.back");
  refresh();
  EXPECT_NE(list.findByIdentifier("kivo.rules.row.style"), nullptr);
  EXPECT_EQ(model->selectedRule(), std::nullopt);
}

TEST_F(AgentRulesDesktopTest, TheSettingsModelKeepsAListedSelectionAndLoadsOnlyExistingDirectories) {
  const auto model = std::make_shared<AgentRulesViewModel>(held.listing());
  const AgentRulesSettingsView page{model};
  EXPECT_TRUE(page.showsNoProjects());
  EXPECT_EQ(page.rulesPane(), AgentRulesSettingsView::RulesPane::selectProject);
  EXPECT_EQ(page.countText(), "0 rules");

  const auto bare = test::makeTempDirectory("bare");
  const auto withRules = test::makeTempDirectory("mit Regeln ä");
  // This project has just the ".agent/rules" directory, which is enough for it to be listed. Its
  // name holds blanks and a non-ASCII letter, so the path must come through the string conversion
  // unchanged.
  fs::create_directories(withRules / ".agent/rules");
  model->setProjects({{"beta", withRules.string(), std::nullopt},
                      {"Alpha", bare.string(), std::nullopt},
                      {"gamma", "/g", std::nullopt}});
  Names sorted;
  for (const auto& project : model->sortedProjects()) sorted.push_back(project.name);
  EXPECT_EQ(sorted, (Names{"Alpha", "beta", "gamma"}));

  // Falls back to the first project in the order given to the model, "beta", and not to "Alpha",
  // which leads the sorted list.
  model->ensureValidSelection();
  EXPECT_EQ(model->selectedProjectPath(), withRules.string());
  mainActor.runUntilIdle();
  EXPECT_EQ(held.listCalls, Names{withRules.string()});
  held.lists[0].resume(Rules{metadata("a")});
  mainActor.runUntilIdle();
  EXPECT_EQ(page.rulesPane(), AgentRulesSettingsView::RulesPane::rules);

  // A list that still holds the selection changes nothing and loads nothing.
  model->setProjects({{"Alpha", bare.string(), std::nullopt}, {"beta", withRules.string(), std::nullopt}});
  // "beta" is now second in the list, but a selection that is still listed wins over the first
  // entry.
  model->ensureValidSelection();
  mainActor.runUntilIdle();
  EXPECT_EQ(held.listCalls.size(), 1u);
  EXPECT_EQ(ids(model->rules()), Names{"a"});

  // Without either rules directory: no rules and no error, and no listing.
  model->setProjects({{"Alpha", bare.string(), std::nullopt}});
  // The selected project has left the list, so the selection moves to "Alpha", whose directory is
  // bare. The count stays at 1 because the loader is not asked at all.
  model->ensureValidSelection();
  mainActor.runUntilIdle();
  EXPECT_EQ(model->selectedProjectPath(), bare.string());
  EXPECT_EQ(held.listCalls.size(), 1u);
  EXPECT_EQ(page.rulesPane(), AgentRulesSettingsView::RulesPane::noRules);
  EXPECT_EQ(model->errorMessage(), std::nullopt);

  model->setProjects({});
  // With no project to fall back on, the selection itself is cleared, and the rules go with it.
  model->ensureValidSelection();
  EXPECT_EQ(model->selectedProjectPath(), std::nullopt);
  EXPECT_TRUE(model->rules().empty());
  EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(AgentRulesDesktopTest, TheSettingsModelDropsALateAnswerAndShowsFailures) {
  const auto model = std::make_shared<AgentRulesViewModel>(held.listing());
  const AgentRulesSettingsView page{model};
  const auto first = test::makeTempDirectory("first");
  const auto second = test::makeTempDirectory("second");
  fs::create_directories(first / ".kivo/rules");
  fs::create_directories(second / ".kivo/rules");
  model->setProjects({{"First", first.string(), std::nullopt}, {"Second", second.string(), std::nullopt}});

  // Appearing selects the first project and leads to two listings of it, so the listing for the
  // project chosen next is at index 2.
  page.onAppear();
  mainActor.runUntilIdle();
  EXPECT_EQ(held.listCalls, (Names{first.string(), first.string()}));
  page.chooseProject(second.string());
  mainActor.runUntilIdle();
  // Answers a request for the first project after the second was chosen, so its rule must not
  // appear.
  held.lists[0].resume(Rules{metadata("late")});
  mainActor.runUntilIdle();
  EXPECT_TRUE(model->rules().empty());
  // The flag is already off although the second project's listing at index 2 is still unanswered.
  // The toolbar model differs here: it stays loading until its current request is answered.
  EXPECT_FALSE(model->isLoading());

  // The pane shows the error's own text, which includes the path it was raised with.
  held.lists[2].resumeThrowing(AgentRulesError(AgentRulesError::Kind::notADirectory, second.string()));
  mainActor.runUntilIdle();
  EXPECT_EQ(model->errorMessage(), "Rules path is not a directory: " + second.string());
  EXPECT_EQ(page.rulesPane(), AgentRulesSettingsView::RulesPane::error);
  held.lists[1].resume(Rules{metadata("late")});
  mainActor.runUntilIdle();

  // The folder button creates the primary directory and shows it; without a selection it does nothing.
  std::vector<fs::path> revealed;
  // The handler is shared by the whole process and captures a local by reference. The previous one
  // is put back before the ASSERT below, which could otherwise leave the test with the handler
  // still installed.
  const auto previous = platform::workspace::setRevealHandler([&](const fs::path& path) { revealed.push_back(path); });
  const auto bare = test::makeTempDirectory("bare");
  // This directory has neither rules folder, so the one found below must have been created by
  // opening it.
  model->setSelectedProjectPath(bare.string());
  model->openRulesDirectory();
  model->setSelectedProjectPath(std::nullopt);
  model->openRulesDirectory();
  platform::workspace::setRevealHandler(previous);
  // One entry for two calls: the call without a selection revealed nothing.
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_TRUE(fs::is_directory(bare / ".kivo/rules"));
  // Compares the directories on disk, so a different spelling of the same path, such as one
  // through a symbolic link, still passes.
  EXPECT_TRUE(fs::equivalent(revealed[0], bare / ".kivo/rules"));
}

TEST_F(AgentRulesDesktopTest, TheObserversFollowTheProjectsAndTheCurrentProject) {
  auto projects = std::make_shared<provider_project::DefaultProjectProvider>();
  const auto settings = std::make_shared<AgentRulesViewModel>(held.listing());
  const auto model = toolbar();
  // The returned observer has to be kept, since following lasts only as long as it does; the
  // toolbar's is dropped further down to show this.
  auto settingsObserver = AgentRulesProjectObserver::make(projects, settings);
  auto toolbarObserver = AgentRulesToolbarProjectObserver::make(projects, model);
  EXPECT_TRUE(settings->projects().empty());
  EXPECT_EQ(model->currentProjectPath(), std::nullopt);

  test::await(mainActor, projects->selectProject("/work/a"));
  EXPECT_EQ(model->currentProjectPath(), "/work/a");
  // The settings model receives the selected project both as a listed project and as its
  // selection.
  EXPECT_EQ(settings->selectedProjectPath(), "/work/a");
  // Closing leaves the toolbar without a project, while the settings model still lists "/work/a",
  // as the count at the end of this part shows.
  test::await(mainActor, projects->closeProject(provider_project::ProjectChangeReason::userSelected));
  EXPECT_EQ(model->currentProjectPath(), std::nullopt);

  // Two ways to end the following: an explicit cancel, and destroying the observer. After either
  // one, selecting "/work/b" must reach neither model.
  settingsObserver->cancel();
  toolbarObserver.reset();
  test::await(mainActor, projects->selectProject("/work/b"));
  EXPECT_EQ(model->currentProjectPath(), std::nullopt);
  EXPECT_EQ(settings->projects().size(), 1u);

  // Without a project service: no projects and no current project.
  const auto alone = std::make_shared<AgentRulesViewModel>(held.listing());
  // The result is dropped at once, so whatever the observer sets for a missing service has to
  // happen inside make.
  AgentRulesProjectObserver::make(nullptr, alone);
  AgentRulesToolbarProjectObserver::make(nullptr, model);
  EXPECT_TRUE(alone->projects().empty());
  EXPECT_EQ(model->currentProjectPath(), std::nullopt);
}


// The drawn page: project rows in name order with the model's first project selected on
// appearing, rule rows that do nothing when pressed, a pressed project row loading its rules, an
// error in place of the rows, and the header's two buttons.
TEST_F(AgentRulesDesktopTest, TheDrawnSettingsPageListsChoosesReloadsAndOpens) {
  using ui_core::testing::showsText;
  const auto model = std::make_shared<AgentRulesViewModel>(held.listing());
  {
    // The inner scope ends this screen before the projects are set, so it cannot react to them or
    // start listings of its own.
    ui_core::testing::Screen empty(ui_core::AnyView(AgentRulesSettingsView{model}), {1000, 640});
    empty.refresh(mainActor);
    EXPECT_TRUE(showsText(empty.graph.root(), "No projects yet"));
    EXPECT_TRUE(showsText(empty.graph.root(), "Select a project"));
    EXPECT_TRUE(showsText(empty.graph.root(), "0 rules"));
  }

  std::map<std::string, fs::path> dirs;
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    dirs[name] = test::makeTempDirectory(name);
    fs::create_directories(dirs[name] / ".kivo/rules");
  }
  // "beta" comes first here but second by name, which lets the test tell the model's order, used
  // for the selection, from the drawn order.
  model->setProjects({{"beta", dirs["beta"].string(), std::nullopt},
                      {"Alpha", dirs["Alpha"].string(), std::nullopt},
                      {"gamma", dirs["gamma"].string(), std::nullopt}});
  ui_core::testing::Screen page(ui_core::AnyView(AgentRulesSettingsView{model}), {1000, 640});
  page.refresh(mainActor);
  EXPECT_EQ(model->selectedProjectPath(), dirs["beta"].string()) << "appearing picks the model's first project";
  ASSERT_FALSE(held.lists.empty());
  // Appearing may start more than one listing. All of them get the same answer, so it does not
  // matter which one the model treats as the latest.
  for (auto& list : held.lists) list.resume(Rules{metadata("style", "Code style")});
  page.refresh(mainActor);
  std::vector<double> rows;
  for (const char* name : {"Alpha", "beta", "gamma"}) {
    const auto* row = page.find("kivo.rules.settings.project." + dirs[name].string());
    ASSERT_TRUE(row) << name;
    // The positions are collected in the expected name order, so they rise only if the rows are
    // drawn in that order from top to bottom.
    rows.push_back(row->frame().midY());
  }
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << "Alpha, beta, gamma";
  EXPECT_TRUE(showsText(page.graph.root(), "1 rules"));
  EXPECT_TRUE(showsText(page.graph.root(), "Code style"));
  EXPECT_TRUE(showsText(page.graph.root(), "style.md"));

  // Later checks count from here, which keeps them independent of how many listings appearing
  // started.
  const auto calls = held.listCalls.size();
  // The result of the press is not checked; what counts is that it starts no listing and leaves
  // the selection alone.
  page.press("kivo.rules.settings.rule.style");
  page.refresh(mainActor);
  EXPECT_EQ(held.listCalls.size(), calls);
  EXPECT_EQ(model->selectedProjectPath(), dirs["beta"].string());

  ASSERT_TRUE(page.press("kivo.rules.settings.project." + dirs["Alpha"].string()));
  page.refresh(mainActor);
  EXPECT_EQ(model->selectedProjectPath(), dirs["Alpha"].string());
  // Exactly one new listing, so lists.back() below is the one this press started.
  ASSERT_EQ(held.listCalls.size(), calls + 1);
  EXPECT_EQ(held.listCalls.back(), dirs["Alpha"].string());
  // The error carries a path unlike the chosen directory, which shows that the page prints the
  // error's text and does not build a message from the selection.
  held.lists.back().resumeThrowing(AgentRulesError(AgentRulesError::Kind::notADirectory, "/broken"));
  page.refresh(mainActor);
  EXPECT_TRUE(showsText(page.graph.root(), "Rules path is not a directory: /broken"));
  EXPECT_FALSE(showsText(page.graph.root(), "Code style"));

  // Refreshing works from the error state and asks again for the selected project. The empty
  // answer then replaces the error with the message for no rules.
  ASSERT_TRUE(page.press("kivo.rules.settings.refresh"));
  page.refresh(mainActor);
  ASSERT_EQ(held.listCalls.size(), calls + 2);
  held.lists.back().resume(Rules{});
  page.refresh(mainActor);
  EXPECT_TRUE(showsText(page.graph.root(), "No rules yet"));

  std::vector<fs::path> revealed;
  const auto previous = platform::workspace::setRevealHandler([&](const fs::path& path) { revealed.push_back(path); });
  // No refresh follows before the handler is put back, so the button has to reveal the directory
  // during the press itself.
  ASSERT_TRUE(page.press("kivo.rules.settings.open"));
  platform::workspace::setRevealHandler(previous);
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_TRUE(fs::equivalent(revealed[0], dirs["Alpha"] / ".kivo/rules"));
}
}  // namespace
}  // namespace kivo::plugin_agent_rules
