#include <gtest/gtest.h>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/LogCapture.hpp"

namespace kivo::provider_project {
namespace {

using Path = std::filesystem::path;
using Events = std::vector<ProjectProvidingEvent>;

ProjectInfo project(std::string name, std::string path, std::optional<std::string> language = std::nullopt) {
  return ProjectInfo{std::move(name), std::move(path), std::move(language)};
}

class ProjectProviderTest : public ::testing::Test {
 protected:
  void select(const std::string& path, ProjectChangeReason reason = ProjectChangeReason::userSelected) {
    test::await(mainActor, provider->selectProject(path, reason));
  }
  void close(ProjectChangeReason reason) { test::await(mainActor, provider->closeProject(reason)); }
  Events takeEvents() { return std::exchange(events, {}); }
  std::vector<std::string> projectLogLines() { return log.texts(); }

  platform::async::ScopedMainActor mainActor;
  std::shared_ptr<DefaultProjectProvider> provider = std::make_shared<DefaultProjectProvider>();
  Events events;
  std::shared_ptr<ProjectProvidingObserverHandle> handle =
      provider->observe([this](const ProjectProvidingEvent& event) { events.push_back(event); });
  test::LogCapture log{[](const test::LogCapture::Record& record) {
    return record.subsystem == "com.vorlane.kivo.provider-project" && record.category == "Project";
  }};
};

TEST_F(ProjectProviderTest, SelectingANewPathListsItThenMakesItCurrent) {
  EXPECT_EQ(provider->currentProject(), std::nullopt);
  EXPECT_EQ(provider->currentProjectPath(), std::nullopt);
  EXPECT_TRUE(provider->projects().empty());
  EXPECT_TRUE(provider->openFileURLs().empty());

  std::optional<ProjectInfo> currentSeenByListListener;
  const auto listHandle = provider->observe([&](const ProjectProvidingEvent& event) {
    if (std::holds_alternative<ProjectsChanged>(event)) currentSeenByListListener = provider->currentProject();
  });

  select("/work/app", ProjectChangeReason::externalOpen);
  const auto app = project("app", "/work/app");
  EXPECT_EQ(takeEvents(),
            (Events{ProjectsChanged{{app}}, CurrentProjectChanged{app, ProjectChangeReason::externalOpen}}));
  EXPECT_EQ(currentSeenByListListener, app);
  EXPECT_EQ(provider->currentProjectPath(), "/work/app");

  for (const auto reason : {ProjectChangeReason::userSelected, ProjectChangeReason::appRestore})
    select("/work/app", reason);
  EXPECT_TRUE(takeEvents().empty());

  // A trailing separator makes another project of the same name.
  select("/work/app/", ProjectChangeReason::conversationSwitch);
  const auto slashed = project("app", "/work/app/");
  EXPECT_EQ(takeEvents(), (Events{ProjectsChanged{{app, slashed}},
                                  CurrentProjectChanged{slashed, ProjectChangeReason::conversationSwitch}}));
}

TEST_F(ProjectProviderTest, AKnownEntryIsNotCopiedIntoTheCurrentProject) {
  const std::vector<ProjectInfo> known{project("Shop", "/src/shop", "swift")};
  provider->setProjects(known);
  takeEvents();

  select("/src/shop");
  EXPECT_EQ(provider->projects(), known);
  EXPECT_EQ(takeEvents(),
            (Events{CurrentProjectChanged{project("shop", "/src/shop"), ProjectChangeReason::userSelected}}));
}

TEST_F(ProjectProviderTest, NamesComeFromTheLastComponentOfThePath) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/work/app", "app"}, {"/work/app//", "app"}, {"/", "/"}, {"///", "/"}, {"", ""},
      {"app", "app"},       {" a b ", " a b "}};
  for (const auto& [path, name] : cases) EXPECT_EQ(DefaultProjectProvider::projectName(path), name) << path;
}

TEST_F(ProjectProviderTest, TheCurrentPathIsTrimmedAndBlankMeansNone) {
  select(" \t\n");
  EXPECT_EQ(provider->currentProject()->path, " \t\n");
  EXPECT_EQ(provider->currentProjectPath(), std::nullopt);

  select("  /work/spaced \n");
  EXPECT_EQ(provider->currentProject()->path, "  /work/spaced \n");
  EXPECT_EQ(provider->currentProjectPath(), "/work/spaced");
}

TEST_F(ProjectProviderTest, ClosingClearsOnlyTheCurrentProjectAndAlwaysLogs) {
  close(ProjectChangeReason::projectRemoved);
  EXPECT_TRUE(takeEvents().empty());

  select("/work/app");
  provider->openFile("/work/app/main.cpp");
  takeEvents();
  close(ProjectChangeReason::projectRemoved);
  EXPECT_EQ(takeEvents(), (Events{CurrentProjectChanged{std::nullopt, ProjectChangeReason::projectRemoved}}));
  EXPECT_EQ(provider->projects(), (std::vector<ProjectInfo>{project("app", "/work/app")}));
  EXPECT_EQ(provider->openFileURLs(), (std::vector<Path>{"/work/app/main.cpp"}));
  EXPECT_EQ(provider->currentFileURL(), Path("/work/app/main.cpp"));

  test::await(mainActor, provider->refreshProjects());
  EXPECT_TRUE(takeEvents().empty());
  const std::string prefix = DefaultProjectProvider::t();
  const std::string closeLine =
      prefix +
      "DefaultProjectProvider.closeProject uses in-memory state only; complete project cleanup is not implemented";
  EXPECT_EQ(projectLogLines(),
            (std::vector<std::string>{closeLine, closeLine,
                                      prefix + "DefaultProjectProvider.refreshProjects is incomplete; no persistent "
                                               "project source is available"}));
  EXPECT_NE(prefix.find("📁 DefaultProjectProvider"), std::string::npos);
}

TEST_F(ProjectProviderTest, OpenFilesAreStandardizedAndKeptOnce) {
  provider->setOpenFiles({"/a/x", "/a/./x", "/a/b/../x", "/a/y"});
  EXPECT_EQ(provider->openFileURLs(), (std::vector<Path>{"/a/x", "/a/y"}));
  EXPECT_EQ(takeEvents(), (Events{OpenFilesChanged{{"/a/x", "/a/y"}}}));
  provider->setOpenFiles({"/a/x", "/a/y"});
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(provider->currentFileURL(), std::nullopt);

  // Opening an open file only makes it current; opening the current file posts nothing.
  provider->openFile("/a/b/../y");
  EXPECT_EQ(takeEvents(), (Events{CurrentFileChanged{Path("/a/y")}}));
  provider->openFile("/a/y");
  EXPECT_TRUE(takeEvents().empty());

  // A new file is listed while the old one is still current, then made current.
  std::optional<Path> currentDuringListChange;
  const auto listener = provider->observe([&](const ProjectProvidingEvent& event) {
    if (std::holds_alternative<OpenFilesChanged>(event)) currentDuringListChange = provider->currentFileURL();
  });
  provider->openFile("/a/./z");
  EXPECT_EQ(takeEvents(), (Events{OpenFilesChanged{{"/a/x", "/a/y", "/a/z"}}, CurrentFileChanged{Path("/a/z")}}));
  EXPECT_EQ(currentDuringListChange, Path("/a/y"));

  // The current file need not be open, and replacing the open files leaves it.
  provider->selectFile("/elsewhere/./w");
  provider->setOpenFiles({"/a/x"});
  EXPECT_EQ(takeEvents(), (Events{CurrentFileChanged{Path("/elsewhere/w")}, OpenFilesChanged{{"/a/x"}}}));
  EXPECT_EQ(provider->currentFileURL(), Path("/elsewhere/w"));

  provider->setCurrentFile(std::nullopt);
  EXPECT_EQ(takeEvents(), (Events{CurrentFileChanged{std::nullopt}}));
  EXPECT_EQ(provider->openFileURLs(), (std::vector<Path>{"/a/x"}));
}

TEST_F(ProjectProviderTest, ClosingTheCurrentFileMakesItsNeighbourCurrent) {
  provider->setOpenFiles({"/p/F1", "/p/F2", "/p/F3"});
  provider->activateFile("/p/F2");
  takeEvents();

  provider->closeFile("/p/F2");
  EXPECT_EQ(takeEvents(), (Events{OpenFilesChanged{{"/p/F1", "/p/F3"}}, CurrentFileChanged{Path("/p/F3")}}));
  provider->closeFile("/p/F3");
  EXPECT_EQ(takeEvents(), (Events{OpenFilesChanged{{"/p/F1"}}, CurrentFileChanged{Path("/p/F1")}}));
  provider->closeFile("/p/./F1");
  EXPECT_EQ(takeEvents(), (Events{OpenFilesChanged{{}}, CurrentFileChanged{std::nullopt}}));

  provider->setOpenFiles({"/p/F1", "/p/F2", "/p/F3"});
  provider->selectFile("/p/F3");
  takeEvents();
  provider->closeFile("/p/F1");
  EXPECT_EQ(takeEvents(), (Events{OpenFilesChanged{{"/p/F2", "/p/F3"}}}));
  EXPECT_EQ(provider->currentFileURL(), Path("/p/F3"));

  // A current file that is not open gives way to the last open one.
  provider->setCurrentFile("/q/G");
  takeEvents();
  provider->closeFile("/q/G");
  EXPECT_EQ(takeEvents(), (Events{CurrentFileChanged{Path("/p/F3")}}));

  provider->closeFile("/nowhere");
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(ProjectProviderTest, SettingTheProjectListPostsOnlyRealChanges) {
  const std::vector<ProjectInfo> list{project("a", "/a"), project("a", "/a")};
  provider->setProjects(list);
  EXPECT_EQ(provider->projects(), list);
  provider->setProjects(list);
  EXPECT_EQ(takeEvents(), (Events{ProjectsChanged{list}}));

  const std::vector<ProjectInfo> withLanguage{project("a", "/a"), project("a", "/a", "rust")};
  provider->setProjects(withLanguage);
  EXPECT_EQ(takeEvents(), (Events{ProjectsChanged{withLanguage}}));

  select("/gone");
  provider->setProjects({});
  EXPECT_EQ(provider->currentProject(), project("gone", "/gone"));
}

TEST_F(ProjectProviderTest, ListenersRunInRegistrationOrderWhileTheirHandlesLive) {
  std::vector<std::string> calls;
  std::shared_ptr<ProjectProvidingObserverHandle> second;
  std::shared_ptr<ProjectProvidingObserverHandle> late;
  const auto first = provider->observe([&](const ProjectProvidingEvent&) {
    calls.push_back("first");
    second->cancel();  // skipped in this very delivery
    if (!late) late = provider->observe([&](const ProjectProvidingEvent&) { calls.push_back("late"); });
  });
  second = provider->observe([&](const ProjectProvidingEvent&) { calls.push_back("second"); });
  auto third = provider->observe([&](const ProjectProvidingEvent&) { calls.push_back("third"); });

  provider->setCurrentFile("/x");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));

  calls.clear();
  third.reset();
  handle->cancel();
  handle->cancel();
  provider->setCurrentFile("/y");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
  EXPECT_EQ(takeEvents(), (Events{CurrentFileChanged{Path("/x")}}));

  provider.reset();
  late->cancel();
  EXPECT_TRUE(late->isCancelled());
}

TEST_F(ProjectProviderTest, AKnownProjectPathIsTheCurrentAListedOrAnOtherProjectInStandardForm) {
  select("/work/current");
  provider->setProjects({project("listed", "/work/listed"), project("current", "/work/current")});
  const struct {
    std::string path;
    bool known;
  } cases[] = {
      {"/work/current", true}, {" /work/current/\n", true}, {"/work/./listed", true},     {"/work/x/../listed/", true},
      {"/work/chat", true},    {"/work/curren", false},     {"/work/current/sub", false}, {"/", false},
      {"   ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isKnownProjectPath(c.path, provider.get(), {"/work/chat/"}), c.known) << c.path;
  }
  EXPECT_FALSE(isKnownProjectPath("/work/current", nullptr));
  EXPECT_TRUE(isKnownProjectPath("/work/chat", nullptr, {"/work/chat"}));
  EXPECT_FALSE(isKnownProjectPath("", nullptr, {""}));
}

TEST(ProjectInfoTest, JSONWritesLanguageOnlyWhenPresentAndIgnoresOtherKeys) {
  using platform::json::Json;
  EXPECT_EQ(Json(project("a", "/a")), Json::parse(R"({"name":"a","path":"/a"})"));
  EXPECT_EQ(Json(project("a", "/a", "go")), Json::parse(R"({"name":"a","path":"/a","language":"go"})"));
  EXPECT_EQ(Json::parse(R"({"name":"a","path":"/a","language":null,"x":1})").get<ProjectInfo>(), project("a", "/a"));
  for (const auto* text : {R"({"name":"a"})", R"({"name":"a","path":7})", R"({"path":"/a"})"})
    EXPECT_THROW((void)Json::parse(text).get<ProjectInfo>(), platform::json::JsonError) << text;
}

}  // namespace
}  // namespace kivo::provider_project
