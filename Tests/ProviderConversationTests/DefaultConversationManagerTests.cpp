#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Calendar.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"

using namespace kivo::provider_conversation;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using Kind = ConversationEvent::Kind;

namespace {

// What the observers of one manager heard, in order: "selection <id>" from the selection
// observer, events as "<kind> <id>".
class Recorder {
 public:
  explicit Recorder(ConversationManaging& manager)
      : selection_(manager.addSelectedConversationObserver(
            [this](const std::optional<UUID>& id) { heard.push_back("selection " + text(id)); })),
        events_(manager.addConversationObserver([this](const ConversationEvent& event) { record(event); })) {}

  static std::string text(const std::optional<UUID>& id) { return id ? id->uuidString() : "-"; }
  static std::string line(Kind kind, const std::optional<UUID>& id) {
    static const char* names[] = {"created",           "selected",        "deleted",          "updated",
                                  "markedActive",      "providerChanged", "verbosityChanged", "reasoningChanged",
                                  "automationChanged", "languageChanged", "listChanged"};
    return std::string(names[static_cast<int>(kind)]) + " " + text(id);
  }
  void record(const ConversationEvent& event) { heard.push_back(line(event.kind, event.conversationID)); }

  std::vector<std::string> take() { return std::exchange(heard, {}); }

  std::vector<std::string> heard;

 private:
  std::shared_ptr<SelectedConversationObserverHandle> selection_;
  std::shared_ptr<ConversationObserverHandle> events_;
};

using Lines = std::vector<std::string>;

class DefaultConversationManagerTest : public ::testing::Test {
 protected:
  template <class T>
  T run(kivo::platform::async::Task<T> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    mainActor.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }
  UUID create(std::optional<std::string> title = std::nullopt, std::optional<std::string> project = std::nullopt) {
    return manager->createConversation(std::move(title), std::move(project), std::nullopt, std::nullopt);
  }
  // A listed conversation whose last message is at `seconds` after the reference date.
  UUID createActiveAt(double seconds, std::optional<std::string> project = std::nullopt) {
    const UUID id = create(std::nullopt, std::move(project));
    manager->markConversationActive(id, Date::fromTimeIntervalSinceReferenceDate(seconds));
    return id;
  }
  ConversationSummary summary(const UUID& id) {
    for (auto& entry : manager->conversations()) {
      if (entry.id == id) return entry;
    }
    throw std::runtime_error("not listed");
  }
  static std::vector<UUID> ids(const ConversationManaging::Summaries& summaries) {
    std::vector<UUID> result;
    for (const auto& entry : summaries) result.push_back(entry.id);
    return result;
  }

  kivo::platform::async::ScopedMainActor mainActor;
  std::shared_ptr<DefaultConversationManager> manager = std::make_shared<DefaultConversationManager>();
};

}  // namespace

TEST_F(DefaultConversationManagerTest, StartsEmptyWithTheGlobalDefaults) {
  EXPECT_TRUE(manager->conversations().empty());
  EXPECT_FALSE(manager->selectedConversationID());
  EXPECT_EQ(manager->currentTitle(), "No conversation");
  EXPECT_FALSE(manager->isLoadingConversations());
  EXPECT_FALSE(manager->isSending(std::nullopt));
  EXPECT_EQ(manager->verbosity(std::nullopt), ResponseVerbosity::standard);
  EXPECT_EQ(manager->globalReasoningEffort(), ReasoningEffort::high);
  EXPECT_EQ(manager->automationLevel(UUID::random()), AutomationLevel::build);
  EXPECT_EQ(manager->language(std::nullopt), ConversationLanguage::chinese);
  EXPECT_FALSE(manager->modelID(UUID::random()));
  EXPECT_EQ(DefaultConversationManager::emoji(), "💬");
}

TEST_F(DefaultConversationManagerTest, CreatingSelectsAndAnnouncesEachStepOnce) {
  Recorder recorder(*manager);
  const UUID id = create(std::string(" \n Trip plans \t"));
  const std::string text = id.uuidString();
  EXPECT_EQ(recorder.take(), (Lines{"selection " + text, "selected " + text, "created " + text}));
  EXPECT_EQ(manager->selectedConversationID(), id);
  EXPECT_EQ(manager->currentTitle(), "Trip plans");
  EXPECT_EQ(summary(id).title, "Trip plans");
  EXPECT_EQ(summary(id).createdAt, summary(id).lastMessageAt);

  create(std::string("   "));
  EXPECT_EQ(manager->currentTitle(), "Untitled");
  EXPECT_EQ(recorder.take().size(), 3u);
}

TEST_F(DefaultConversationManagerTest, ChildConversationsAreNeitherListedNorSelected) {
  const UUID parent = create();
  Recorder recorder(*manager);
  const UUID child =
      manager->createConversation(std::string("child"), std::nullopt, std::nullopt, std::nullopt, parent);
  EXPECT_NE(child, parent);
  EXPECT_EQ(manager->conversations().size(), 1u);
  EXPECT_EQ(manager->selectedConversationID(), parent);
  EXPECT_TRUE(recorder.take().empty());
  EXPECT_FALSE(run(manager->fetchConversation(child)));
}

TEST_F(DefaultConversationManagerTest, NewConversationsCopyTheGlobalSettingsOfTheirMoment) {
  manager->setGlobalVerbosity(ResponseVerbosity::detailed);
  manager->setGlobalAutomationLevel(AutomationLevel::autonomous);
  manager->setGlobalLanguage(ConversationLanguage::english);
  const UUID first = create();
  manager->setLanguage(ConversationLanguage::chinese, first);
  manager->setGlobalVerbosity(ResponseVerbosity::brief);
  manager->setGlobalReasoningEffort(std::nullopt);
  manager->setGlobalAutomationLevel(AutomationLevel::chat);

  EXPECT_EQ(manager->verbosity(first), ResponseVerbosity::detailed);
  EXPECT_EQ(manager->reasoningEffort(first), ReasoningEffort::high);
  EXPECT_EQ(manager->automationLevel(first), AutomationLevel::autonomous);

  // The language comes from the selected conversation, not from the global value.
  const UUID second = create();
  EXPECT_EQ(summary(second).language, ConversationLanguage::chinese);
  EXPECT_EQ(summary(second).verbosity, ResponseVerbosity::brief);
  EXPECT_FALSE(summary(second).reasoningEffort);
  EXPECT_EQ(manager->reasoningEffort(second), ReasoningEffort::high);
  EXPECT_FALSE(manager->reasoningEffortOptional(second));
}

TEST_F(DefaultConversationManagerTest, ModelsAreStoredOnlyForACompletePair) {
  const UUID both =
      manager->createConversation(std::nullopt, std::nullopt, std::string("openai"), std::string("gpt:4"));
  EXPECT_EQ(summary(both).modelID, "kivo-model-v1:openai:gpt%3A4");
  EXPECT_EQ(manager->providerID(both), "openai");
  EXPECT_EQ(manager->modelName(both), "gpt:4");
  EXPECT_FALSE(
      summary(manager->createConversation(std::nullopt, std::nullopt, std::string("openai"), std::nullopt)).modelID);
  EXPECT_FALSE(
      summary(manager->createConversation(std::nullopt, std::nullopt, std::string("openai"), std::string(""))).modelID);
  EXPECT_EQ(summary(manager->createConversationWithModelID(std::nullopt, std::nullopt,
                                                           std::string("kivo-model-v1:local:qwen")))
                .modelID,
            "kivo-model-v1:local:qwen");
  EXPECT_FALSE(
      summary(manager->createConversationWithModelID(std::nullopt, std::nullopt, std::string("qwen"))).modelID);
}

TEST_F(DefaultConversationManagerTest, TheListKeepsTheEightyLatestAndTheSelection) {
  const UUID oldest = createActiveAt(1);
  for (int index = 0; index < 79; ++index) createActiveAt(100 + index);
  manager->selectConversation(oldest);
  const UUID newest = create();  // the 81st, active now
  const auto list = manager->conversations();
  ASSERT_EQ(list.size(), 81u);
  EXPECT_EQ(list.back().id, oldest);
  EXPECT_EQ(list.front().id, newest);
  EXPECT_EQ(manager->selectedConversationID(), newest);

  create();  // the selection is now among the latest: the oldest goes
  EXPECT_EQ(manager->conversations().size(), 80u);
  EXPECT_FALSE(run(manager->fetchConversation(oldest)));
}

TEST_F(DefaultConversationManagerTest, SelectionChangesAreAnnouncedOnlyWhenTheValueChanges) {
  const UUID first = create(std::string("First"));
  Recorder recorder(*manager);
  manager->selectConversation(first);
  EXPECT_TRUE(recorder.take().empty());

  const UUID stranger = UUID::random();
  manager->selectConversation(stranger);
  EXPECT_EQ(manager->selectedConversationID(), stranger);
  EXPECT_EQ(manager->currentTitle(), "No conversation");
  manager->deselectConversation();
  manager->deselectConversation();
  EXPECT_EQ(recorder.take(), (Lines{"selection " + stranger.uuidString(), "selected " + stranger.uuidString(),
                                    "selection -", "selected -"}));
}

TEST_F(DefaultConversationManagerTest, DeletingTheSelectionSelectsTheFirstRemainingOne) {
  const UUID first = createActiveAt(1);
  const UUID second = createActiveAt(50);
  const UUID third = createActiveAt(10);
  Recorder recorder(*manager);
  manager->deleteConversation(third);  // selected
  EXPECT_EQ(recorder.take(), (Lines{"selection " + first.uuidString(), "selected " + first.uuidString(),
                                    "deleted " + third.uuidString()}));
  manager->deleteConversation(UUID::random());
  manager->deleteConversation(second);
  EXPECT_EQ(recorder.take(), (Lines{"deleted " + second.uuidString()}));
  manager->deleteConversation(first);
  EXPECT_FALSE(manager->selectedConversationID());
  EXPECT_EQ(manager->currentTitle(), "No conversation");
  EXPECT_EQ(recorder.take(), (Lines{"selection -", "selected -", "deleted " + first.uuidString()}));
}

TEST_F(DefaultConversationManagerTest, TitlesAreTrimmedAndOnlyRealChangesAreAnnounced) {
  const UUID id = create(std::string("Old"));
  Recorder recorder(*manager);
  EXPECT_TRUE(manager->updateConversationTitle(" Old\n", id));
  EXPECT_TRUE(recorder.take().empty());
  EXPECT_TRUE(manager->updateConversationTitle("New", id));
  EXPECT_EQ(manager->currentTitle(), "New");
  EXPECT_TRUE(manager->updateConversationTitle("  ", id));
  EXPECT_FALSE(summary(id).title);
  EXPECT_EQ(manager->currentTitle(), "Untitled");
  EXPECT_FALSE(manager->updateConversationTitle("x", UUID::random()));
  EXPECT_TRUE(run(manager->updateConversationTitleAndWait("Waited", id)));
  EXPECT_EQ(recorder.take(),
            (Lines{"updated " + id.uuidString(), "updated " + id.uuidString(), "updated " + id.uuidString()}));
}

TEST_F(DefaultConversationManagerTest, PreferenceWritesFollowTheirComparisonRules) {
  const UUID id = create();
  Recorder recorder(*manager);
  const std::string text = id.uuidString();
  manager->setGlobalVerbosity(ResponseVerbosity::standard);  // unchanged
  manager->setVerbosity(ResponseVerbosity::standard, id);    // unchanged
  manager->setVerbosity(ResponseVerbosity::brief, std::nullopt);
  manager->setReasoningEffort(ReasoningEffort::high, id);  // same value, announced again
  manager->setAutomationLevel(AutomationLevel::build, id);
  manager->setLanguage(ConversationLanguage::chinese, id);
  manager->clearReasoningEffort(id);
  manager->clearReasoningEffort(std::nullopt);
  manager->clearReasoningEffort(std::nullopt);  // already absent
  manager->setVerbosity(ResponseVerbosity::dovuv, UUID::random());
  manager->setLanguage(ConversationLanguage::english, UUID::random());
  EXPECT_EQ(recorder.take(), (Lines{"verbosityChanged -", "reasoningChanged " + text, "automationChanged " + text,
                                    "languageChanged " + text, "reasoningChanged " + text, "reasoningChanged -"}));
  EXPECT_EQ(manager->reasoningEffort(id), ReasoningEffort::high);
  EXPECT_FALSE(manager->reasoningEffortOptional(id));
  manager->setGlobalReasoningEffort(ReasoningEffort::low);
  EXPECT_EQ(manager->reasoningEffortOptional(id), ReasoningEffort::low);
  EXPECT_EQ(manager->verbosity(UUID::random()), ResponseVerbosity::brief);

  run(manager->setVerbosityAndWait(ResponseVerbosity::detailed, id));
  EXPECT_EQ(manager->verbosity(id), ResponseVerbosity::detailed);
}

TEST_F(DefaultConversationManagerTest, ModelChoiceIsRecordedEvenForUnlistedConversations) {
  const UUID listedID = create();
  const UUID unlisted = UUID::random();
  Recorder recorder(*manager);
  manager->selectModel("gpt-4o", listedID);
  manager->selectModel("kivo-model-v1:openai:gpt-4o", std::nullopt);
  manager->selectProvider("openai", std::string(""), listedID);
  manager->selectProvider("openai", std::nullopt, listedID);
  EXPECT_TRUE(recorder.take().empty());

  manager->selectModel("kivo-model-v1:open%61i:o3", unlisted);
  EXPECT_EQ(manager->modelID(unlisted), "kivo-model-v1:open%61i:o3");  // as given
  EXPECT_EQ(manager->providerID(unlisted), "openai");
  manager->selectProvider("anthropic", std::string("claude"), listedID);
  EXPECT_EQ(summary(listedID).modelID, "kivo-model-v1:anthropic:claude");
  EXPECT_EQ(manager->modelName(listedID), "claude");
  EXPECT_EQ(recorder.take(),
            (Lines{"providerChanged " + unlisted.uuidString(), "providerChanged " + listedID.uuidString()}));
}

TEST_F(DefaultConversationManagerTest, PagesSortByActivityAndFilterByCursorAndProject) {
  const UUID a = createActiveAt(30, "/a");
  const UUID b = createActiveAt(20, "/b");
  const UUID c = createActiveAt(10);
  EXPECT_EQ(ids(manager->sortedConversations()), (std::vector{a, b, c}));
  EXPECT_TRUE(run(manager->fetchConversationPage(0, std::nullopt, std::nullopt)).empty());
  EXPECT_EQ(ids(run(manager->fetchConversationPage(2, std::nullopt, std::nullopt))), (std::vector{a, b}));
  EXPECT_EQ(ids(run(manager->fetchConversationPage(10, std::nullopt, std::nullopt, false, ""))),
            (std::vector{a, b, c}));
  EXPECT_EQ(ids(run(manager->loadConversationPage(10, std::nullopt, std::nullopt, true, "/b"))), (std::vector{b}));

  const Date bUpdated = summary(b).updatedAt;
  const auto page = run(manager->fetchConversationPage(10, bUpdated, std::nullopt, false));
  EXPECT_EQ(ids(page), (std::vector{a}));  // updated before b; b itself is excluded

  EXPECT_EQ(run(manager->conversationCount(std::optional<std::string>())), 3);
  EXPECT_EQ(run(manager->conversationCount(std::string(""))), 0);
  EXPECT_EQ(run(manager->conversationCount(std::string("/a"), true)), 1);
  EXPECT_EQ(run(manager->conversationProjectCount()), 2);
}

TEST_F(DefaultConversationManagerTest, CleanUpDeletesOldConversationsOfTheProjectOneByOne) {
  const UUID withProject = create(std::nullopt, "/p");
  const UUID withoutProject = create();
  const Date cutOff = Date::now() + 60;
  Recorder recorder(*manager);
  EXPECT_EQ(run(manager->conversationCount(Date::now() - 3600, std::nullopt, false)), 0);
  EXPECT_EQ(run(manager->conversationCount(cutOff, std::nullopt, false)), 2);
  EXPECT_EQ(run(manager->deleteConversations(cutOff, std::string("/p"), false)), (std::vector{withProject}));
  EXPECT_EQ(recorder.take(), (Lines{"deleted " + withProject.uuidString()}));
  EXPECT_EQ(ids(manager->conversations()), (std::vector{withoutProject}));
}

TEST_F(DefaultConversationManagerTest, ContractDefaultsAnswerOverTheList) {
  const UUID untitled = create();
  create(std::string("Titled"), "/p");
  const UUID blank = create();
  manager->updateConversationTitle(" ", blank);
  EXPECT_EQ(run(manager->untitledConversationIDs(5)), (std::vector{untitled, blank}));
  EXPECT_EQ(run(manager->untitledConversationIDs(1)), (std::vector{untitled}));
  EXPECT_TRUE(run(manager->untitledConversationIDs(0)).empty());

  const Date before = Date::now() - 1;
  EXPECT_EQ(run(manager->conversationIDs("/p", before)).size(), 1u);
  EXPECT_TRUE(run(manager->conversationIDs("/p", Date::now() + 3600)).empty());
  EXPECT_TRUE(run(manager->conversationIDs("", std::nullopt)).empty());

  const auto series = run(manager->fetchDailyCountSeries(3, std::nullopt, false));
  ASSERT_EQ(series.points.size(), 3u);
  EXPECT_EQ(series.points.back().count, 3);
  EXPECT_EQ(series.points.back().day, *kivo::platform::foundation::Calendar::current().startOfDay(Date::now()));
  EXPECT_EQ(run(manager->fetchDailyCountSeries(3, std::string("/p"), false)).totalCount(), 1);
}

TEST_F(DefaultConversationManagerTest, CreationFromBindingsAndModelIdTexts) {
  const UUID bound = run(manager->createConversationAndWait(std::string("T"), ProjectBinding::project("/x"),
                                                            std::string("kivo-model-v1:p:m"), std::nullopt));
  EXPECT_EQ(summary(bound).projectPath, "/x");
  EXPECT_EQ(summary(bound).modelID, "kivo-model-v1:p:m");
  EXPECT_FALSE(
      summary(manager->createConversation(std::nullopt, ProjectBinding::inheritCurrent(), std::nullopt, std::nullopt))
          .projectPath);
  EXPECT_FALSE(summary(manager->createConversationWithModelID(std::nullopt, ProjectBinding::project(""), std::nullopt))
                   .projectPath);
  const UUID byPath =
      run(manager->createConversationAndWait(std::nullopt, std::string(""), std::string("bad"), std::nullopt));
  EXPECT_EQ(summary(byPath).projectPath, "");  // a path argument is stored unchanged
  EXPECT_FALSE(summary(byPath).modelID);
  const UUID child =
      run(manager->createConversationAndWait(std::nullopt, ProjectBinding::none(), std::nullopt, byPath));
  EXPECT_FALSE(run(manager->fetchConversation(child)));
}

TEST_F(DefaultConversationManagerTest, ReleasedOrCancelledHandlesHearNothingMore) {
  int released = 0;
  int cancelled = 0;
  int cancelledMidway = 0;
  manager->addConversationObserver([&](const ConversationEvent&) { ++released; });  // released at once
  auto handle = manager->addConversationObserver([&](const ConversationEvent&) { ++cancelled; });
  std::shared_ptr<ConversationObserverHandle> later;
  auto canceller = manager->addConversationObserver([&](const ConversationEvent&) { later->cancel(); });
  later = manager->addConversationObserver([&](const ConversationEvent&) { ++cancelledMidway; });
  create();
  EXPECT_EQ(released, 0);
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(cancelledMidway, 0);  // cancelled by an earlier observer of the same delivery
  handle->cancel();
  handle->cancel();
  create();
  EXPECT_EQ(cancelled, 2);

  auto outliving = manager->addSelectedConversationObserver([](const std::optional<UUID>&) {});
  manager.reset();
  outliving->cancel();
}

TEST_F(DefaultConversationManagerTest, TransferredObserversHearTheNewManagerUntilTheirOldHandleEnds) {
  auto successor = std::make_shared<DefaultConversationManager>();
  std::vector<std::string> selections;
  std::vector<Kind> events;
  auto selectionHandle = manager->addSelectedConversationObserver(
      [&](const std::optional<UUID>& id) { selections.push_back(Recorder::text(id)); });
  auto eventHandle =
      manager->addConversationObserver([&](const ConversationEvent& event) { events.push_back(event.kind); });
  manager->addConversationObserver([&](const ConversationEvent&) { ADD_FAILURE() << "released handle called"; });
  manager->transferObservers(*successor);

  const UUID id = successor->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(selections, (std::vector{id.uuidString()}));
  EXPECT_EQ(events, (std::vector{Kind::selected, Kind::created}));
  create();  // the old manager still delivers too
  EXPECT_EQ(events.size(), 4u);

  eventHandle->cancel();
  successor->deleteConversation(id);
  EXPECT_EQ(events.size(), 4u);
  EXPECT_EQ(selections.size(), 3u);  // the selection observer is still there
  selectionHandle.reset();           // releasing ends the forwarded registration as well
  successor->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(selections.size(), 3u);
}

TEST_F(DefaultConversationManagerTest, DataDirectoryIsInjectedOrTheStandardOne) {
  EXPECT_EQ(DefaultConversationManager(std::filesystem::path("/data/conv")).dataDirectory(), "/data/conv");
  const auto& standard = DefaultConversationManager::standardDataDirectory();
  EXPECT_EQ(standard.filename(), "Conversations");
  EXPECT_EQ(standard.parent_path().filename(), "KivoMinimal");
  EXPECT_FALSE(std::filesystem::exists(standard));
}

TEST(DefaultConversationManagerDeathTest, ATestProcessIsRefusedTheStandardDirectory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(DefaultConversationManager().dataDirectory(),
               "\\[TestIsolation\\] DefaultConversationManager\\.dataDirectory ");
}
