// Observer registrations: weak entries, cancellation, delivery during delivery, the hand-over to
// another manager, and selection events.
#include "ManagerTestSupport.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"

using namespace kivo::test;
using kivo::provider_conversation::ConversationObserverHandle;
using kivo::provider_conversation::DefaultConversationManager;

namespace {

// The manager here runs without a store, so these tests exercise only the window in memory and the
// delivery of events.
class ObserverTest : public ManagerTest {
 protected:
  std::shared_ptr<ConversationManager> manager = started(dependencies(false));
};

}  // namespace

// The first selection reaches "self", which cancels itself and adds "late", and then "other". The
// second reaches "other" and "late". An observer added during a delivery thus waits for the next
// event, and one that cancels itself does not cut off those after it.
TEST_F(ObserverTest, DeliveryCopesWithObserversThatGoComeAndCancelDuringIt) {
  std::vector<std::string> calls;
  auto dropped = manager->addConversationObserver([&](const ConversationEvent&) { calls.push_back("dropped"); });
  // The manager holds observers weakly, so releasing the only handle ends the registration without
  // a cancel().
  dropped.reset();
  // Both handles are declared ahead of the callback because it captures them by reference and uses
  // them while it runs.
  std::shared_ptr<ConversationObserverHandle> self;
  std::shared_ptr<ConversationObserverHandle> late;
  self = manager->addConversationObserver([&](const ConversationEvent& event) {
    calls.push_back("self " + Journal::text(event));
    self->cancel();
    if (!late) {
      late = manager->addConversationObserver(
          [&](const ConversationEvent& e) { calls.push_back("late " + Journal::text(e)); });
    }
  });
  auto other = manager->addConversationObserver(
      [&](const ConversationEvent& event) { calls.push_back("other " + Journal::text(event)); });

  manager->selectConversation(uuid(1));
  manager->selectConversation(uuid(2));
  EXPECT_EQ(calls, (std::vector<std::string>{"self selected 000001", "other selected 000001", "other selected 000002",
                                             "late selected 000002"}));
  // Cancelling a second time, here and for "other", must do nothing, and "late" must stay
  // registered.
  self->cancel();
  other->cancel();
  other->cancel();
  calls.clear();
  manager->deselectConversation();
  EXPECT_EQ(calls, std::vector<std::string>{"late selected -"});
  manager.reset();
  // The handle outlives its manager, so cancel() must cope with the manager being gone.
  late->cancel();
}

TEST_F(ObserverTest, SelectingTheSelectedIdAgainOnlySavesAndPostsAgain) {
  journal.attach(*manager, bus.get());
  manager->selectConversation(uuid(1));
  // The order is fixed: selection observers first, then conversation observers, then the post on
  // the bus.
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"selection 000001", "selected 000001",
                                                      "bus:SelectedConversationDidChange 000001"}));
  manager->selectConversation(uuid(1));
  // Observers hear only a real change of selection, while the bus post is repeated each time.
  EXPECT_EQ(journal.take(), std::vector<std::string>{"bus:SelectedConversationDidChange 000001"});
  main.runUntilIdle();
  EXPECT_NE(readText(stateFile()).find(uuid(1).uuidString()), std::string::npos);
  EXPECT_FALSE(manager->isSending(uuid(1)));
}

TEST_F(ObserverTest, AHandOverCarriesLiveObserversOnlyAndTheirHandlesStillEndThem) {
  auto previous = std::make_shared<DefaultConversationManager>();
  std::vector<std::string> calls;
  auto live = previous->addConversationObserver([&](const ConversationEvent& e) { calls.push_back(Journal::text(e)); });
  auto released = previous->addConversationObserver([&](const ConversationEvent&) { calls.push_back("released"); });
  // Selection observers are a separate kind of registration, and the hand-over has to carry them
  // too.
  auto selection = previous->addSelectedConversationObserver(
      [&](const std::optional<UUID>& id) { calls.push_back("sel " + tag(id)); });
  released.reset();

  previous->transferObservers(*manager);
  // A hand-over to itself must neither lose nor double a registration; the check below expects
  // each call exactly once.
  manager->transferObservers(*manager);
  manager->selectConversation(uuid(1));
  EXPECT_EQ(calls, (std::vector<std::string>{"sel 000001", "selected 000001"}));

  calls.clear();
  // This handle came from the previous manager but has to end the registration where it now lives.
  // The next line does the same by releasing a handle.
  live->cancel();
  selection.reset();
  manager->deselectConversation();
  EXPECT_TRUE(calls.empty());
}

TEST_F(ObserverTest, HandingOverFromThisManagerReplacesAnEarlierForwardedRegistration) {
  auto first = std::make_shared<DefaultConversationManager>();
  auto second = std::make_shared<DefaultConversationManager>();
  int calls = 0;
  auto handle = manager->addConversationObserver([&](const ConversationEvent&) { ++calls; });
  manager->transferObservers(*first);
  // The second hand-over takes the registration away from the first target, so the first manager's
  // selection leaves the count at 0 and the second's raises it to 1.
  manager->transferObservers(*second);
  first->selectConversation(uuid(1));
  EXPECT_EQ(calls, 0);
  second->selectConversation(uuid(1));
  EXPECT_EQ(calls, 1);
  // The handle follows the registration through both hand-overs, so the count stays at 1 after the
  // next selection.
  handle->cancel();
  second->selectConversation(uuid(2));
  EXPECT_EQ(calls, 1);
}

TEST_F(ObserverTest, OnlyTheUsersOrAnOutsideProjectSwitchClearsTheSelection) {
  using kivo::provider_project::ProjectChangeReason;
  auto project = std::make_shared<kivo::provider_project::DefaultProjectProvider>();
  auto deps = dependencies(false);
  deps.project = project;
  manager = started(std::move(deps));
  journal.attach(*manager, bus.get());

  int path = 0;
  // Each call selects a new path, /work/p1, then /work/p2 and so on, so the project differs every
  // time and only the reason decides the outcome.
  const auto switchTo = [&](ProjectChangeReason reason) {
    await(project->selectProject("/work/p" + std::to_string(++path), reason));
  };
  // These four reasons must leave the selection alone.
  for (const auto reason : {ProjectChangeReason::conversationSwitch, ProjectChangeReason::appRestore,
                            ProjectChangeReason::projectRemoved, ProjectChangeReason::settingsChange}) {
    manager->selectConversation(uuid(1));
    // Discards the events of the selection just made, so a later check sees only those of the
    // switch.
    journal.take();
    switchTo(reason);
    EXPECT_EQ(manager->selectedConversationID(), uuid(1)) << kivo::provider_project::toString(reason);
    // Closes under the same reason, so the next round starts with no project open.
    await(project->closeProject(reason));
  }
  for (const auto reason : {ProjectChangeReason::userSelected, ProjectChangeReason::externalOpen}) {
    manager->selectConversation(uuid(1));
    journal.take();
    switchTo(reason);
    EXPECT_EQ(manager->selectedConversationID(), std::nullopt);
    // A clearing reports in the same order as a selection, with "-" standing for no conversation.
    EXPECT_EQ(journal.take(),
              (std::vector<std::string>{"selection -", "selected -", "bus:SelectedConversationDidChange -"}));
  }
  // With nothing selected the clearing still saves and posts.
  switchTo(ProjectChangeReason::userSelected);
  EXPECT_EQ(journal.take(), std::vector<std::string>{"bus:SelectedConversationDidChange -"});

  // A closed project clears the selection too when the user closed it.
  manager->selectConversation(uuid(2));
  await(project->closeProject());
  EXPECT_EQ(manager->selectedConversationID(), std::nullopt);

  manager.reset();
  // The project provider outlives the manager, so a switch after the manager is gone must still
  // complete.
  switchTo(ProjectChangeReason::userSelected);
}
