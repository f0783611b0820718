// Creation: the immediate and the waiting form, root and child conversations, the order of their
// announcements, the stored row, and failing stores.
#include "ManagerTestSupport.hpp"
#include "Platform/Persistence/PersistenceError.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"

using namespace kivo::test;
using kivo::provider_conversation::AutomationLevel;
using kivo::provider_conversation::ConversationLanguage;
using kivo::provider_conversation::ProjectBinding;
using kivo::provider_conversation::ReasoningEffort;
using kivo::provider_conversation::ResponseVerbosity;

namespace {

class CreationTest : public ManagerTest {
 protected:
  void refuseInserts() {
    rawStore(directory).execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON ZCONVERSATIONMODEL BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  }
};

}  // namespace

TEST_F(CreationTest, ImmediateRootIsPublishedAtOnceAndAnnouncedAgainOnceStored) {
  auto manager = started();
  manager->setGlobalVerbosity(ResponseVerbosity::detailed);
  manager->setGlobalLanguage(ConversationLanguage::english);
  journal.take();
  const auto id = manager->createConversation("  \n ", std::nullopt, std::nullopt, std::nullopt);
  const std::string t = tag(id);
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"selection " + t, "selected " + t,
                                                      "bus:SelectedConversationDidChange " + t, "created " + t}));
  EXPECT_EQ(manager->selectedConversationID(), id);
  EXPECT_EQ(manager->currentTitle(), "Untitled");

  main.runUntilIdle();
  EXPECT_EQ(journal.take(),
            (std::vector<std::string>{"bus:ConversationDidCreate " + t, "listChanged", "bus:ConversationsDidChange"}));
  const auto row = stored(*store, id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, std::nullopt);
  EXPECT_EQ(row->verbosity, ResponseVerbosity::detailed);
  EXPECT_EQ(row->language, ConversationLanguage::english);
  EXPECT_EQ(row->reasoningEffort, ReasoningEffort::high);
  EXPECT_EQ(row->automationLevel, AutomationLevel::build);
  EXPECT_EQ(row->parentConversationID, std::nullopt);
  EXPECT_EQ(await(manager->conversationCount(std::nullopt)), 1);
  // Later changes of the globals leave it alone.
  manager->setGlobalVerbosity(ResponseVerbosity::brief);
  EXPECT_EQ(manager->verbosity(id), ResponseVerbosity::detailed);
}

TEST_F(CreationTest, WaitingRootIsStoredFirstThenPublished) {
  auto manager = started();
  auto task = kivo::platform::async::spawn(
      manager->createConversationAndWait(" Plan ", ProjectBinding::project("/work"), std::nullopt, std::nullopt));
  main.runUntilIdle();
  ASSERT_TRUE(task.isFinished());
  const auto id = task.result();
  const std::string t = tag(id);
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"bus:ConversationDidCreate " + t, "selection " + t,
                                                      "selected " + t, "bus:SelectedConversationDidChange " + t,
                                                      "created " + t, "listChanged", "bus:ConversationsDidChange"}));
  EXPECT_EQ(manager->currentTitle(), "Plan");
  EXPECT_EQ(stored(*store, id)->projectPath, "/work");
  EXPECT_EQ(stored(*store, id)->title, "Plan");
}

TEST_F(CreationTest, ChildConversationsAreStoredAndAnnouncedButNeverListed) {
  seed(*store, uuid(1), 1000);
  auto manager = started();
  manager->selectConversation(uuid(1));
  journal.take();
  const auto immediate = manager->createConversation("c", std::nullopt, std::nullopt, std::nullopt, uuid(1));
  EXPECT_TRUE(journal.take().empty());
  main.runUntilIdle();
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"bus:ConversationDidCreate " + tag(immediate), "listChanged",
                                                      "bus:ConversationsDidChange"}));
  const auto waiting =
      await(manager->createConversationAndWait("w", std::optional<std::string>(), std::nullopt, uuid(77)));
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"bus:ConversationDidCreate " + tag(waiting), "listChanged",
                                                      "bus:ConversationsDidChange"}));

  EXPECT_EQ(manager->conversations().size(), 1u);
  EXPECT_EQ(manager->selectedConversationID(), uuid(1));
  EXPECT_EQ(stored(*store, immediate)->parentConversationID, uuid(1));
  EXPECT_EQ(stored(*store, waiting)->parentConversationID, uuid(77));  // taken as given
  EXPECT_EQ(await(manager->conversationCount(std::nullopt, true)), 3);
  EXPECT_EQ(await(manager->conversationCount(std::nullopt, false)), 1);
}

TEST_F(CreationTest, AWaitingCreationTheStoreRefusesReachesTheCallerAndChangesNothing) {
  auto manager = started();
  refuseInserts();
  auto task = kivo::platform::async::spawn(
      manager->createConversationAndWait("x", std::optional<std::string>(), std::nullopt, std::nullopt));
  main.runUntilIdle();
  ASSERT_TRUE(task.isFinished());
  EXPECT_THROW(task.result(), kivo::platform::persistence::PersistenceError);
  EXPECT_TRUE(manager->conversations().empty());
  EXPECT_EQ(manager->selectedConversationID(), std::nullopt);
  EXPECT_TRUE(journal.take().empty());
}

TEST_F(CreationTest, AnImmediateCreationTheStoreRefusesIsLoggedStaysListedAndCanStillBeDeleted) {
  auto manager = started();
  refuseInserts();
  ManagerLogCapture log;
  const auto id = manager->createConversation("kept", std::nullopt, std::nullopt, std::nullopt);
  main.runUntilIdle();
  journal.take();
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("创建对话 " + id.uuidString().substr(0, 8) + " 落库失败："), std::string::npos);
  EXPECT_EQ(manager->selectedConversationID(), id);
  EXPECT_EQ(manager->conversations().size(), 1u);

  manager->deleteConversation(id);
  main.runUntilIdle();
  EXPECT_TRUE(manager->conversations().empty());
  EXPECT_EQ(manager->selectedConversationID(), std::nullopt);
  EXPECT_EQ(log.lines().size(), 1u);  // no "restored" line
  EXPECT_EQ(agent->cancelled, std::vector{id});
  EXPECT_EQ(tools->deletedConversations, std::vector{id});
}

TEST_F(CreationTest, TitlesProjectsAndModelsAreResolvedFromTheArgumentsAndTheLLMManager) {
  auto deps = dependencies();
  deps.llmProviderManager = makeLLMManager();
  auto manager = started(std::move(deps));
  const auto selected = modelRaw("beta", "b1");
  struct Case {
    ProjectBinding binding;
    std::optional<std::string> provider, model;
    std::optional<std::string> expectedProject, expectedModel;
  };
  const std::vector<Case> cases = {
      {ProjectBinding::inheritCurrent(), std::nullopt, std::nullopt, std::nullopt, selected},
      {ProjectBinding::project(""), "alpha", std::nullopt, std::nullopt, modelRaw("alpha", "a1")},
      {ProjectBinding::project("/p"), "gamma", std::nullopt, "/p", selected},
      {ProjectBinding::none(), "gamma", "g", std::nullopt, modelRaw("gamma", "g")},
      {ProjectBinding::none(), "alpha", "a2", std::nullopt, modelRaw("alpha", "a2")},
      {ProjectBinding::none(), std::nullopt, "a2", std::nullopt, modelRaw("beta", "a2")},
  };
  for (const Case& c : cases) {
    const auto id = manager->createConversation("t", c.binding, c.provider, c.model);
    EXPECT_EQ(manager->conversations().back().projectPath, c.expectedProject);
    EXPECT_EQ(manager->modelID(id), c.expectedModel) << c.provider.value_or("-") << "/" << c.model.value_or("-");
  }
  // An encoded id is re-encoded; one that does not decode falls back to the selection.
  const auto reencoded =
      await(manager->createConversationAndWait("t", ProjectBinding::none(), "kivo-model-v1:alpha:a%32", std::nullopt));
  EXPECT_EQ(manager->modelID(reencoded), modelRaw("alpha", "a2"));
  const auto fallback =
      await(manager->createConversationAndWait("t", ProjectBinding::none(), "alpha/a2", std::nullopt));
  EXPECT_EQ(manager->modelID(fallback), selected);

  auto bare = started();
  const auto none = bare->createConversation(std::nullopt, std::nullopt, std::nullopt, "m");
  EXPECT_EQ(bare->modelID(none), std::nullopt);
  EXPECT_EQ(bare->currentTitle(), "Untitled");
}

TEST_F(CreationTest, InheritingBindsToTheCurrentProjectPathAsItIs) {
  auto project = std::make_shared<kivo::provider_project::DefaultProjectProvider>();
  auto deps = dependencies();
  deps.project = project;
  auto manager = started(std::move(deps));
  const auto inherited = [&] {
    manager->createConversation("t", ProjectBinding::inheritCurrent(), std::nullopt, std::nullopt);
    return manager->conversations().back().projectPath;
  };
  EXPECT_EQ(inherited(), std::nullopt);
  await(project->selectProject(" /work/app "));
  EXPECT_EQ(inherited(), " /work/app ");
  manager->createConversation("t", ProjectBinding::none(), std::nullopt, std::nullopt);
  EXPECT_EQ(manager->conversations().back().projectPath, std::nullopt);
  await(project->selectProject(""));
  EXPECT_EQ(inherited(), std::nullopt);
}
