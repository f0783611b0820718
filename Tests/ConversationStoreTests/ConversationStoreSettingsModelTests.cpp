#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <set>

#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginConversationManager/ConversationStoreObserver.hpp"
#include "PluginConversationManager/ConversationStoreSettingsViewModel.hpp"
#include "SettingsFakeCapability.hpp"
#include "StoreTestSupport.hpp"

using namespace kivo::plugin_conversation_manager;
using namespace kivo::provider_conversation;
namespace async = kivo::platform::async;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_message::Message;
using kivo::provider_message::MessageChange;
using kivo::test::at1970;
using kivo::test::uuid;
using Phase = ConversationMigrationProgressStore::Phase;
using Model = ConversationStoreSettingsViewModel;

using conversation_store_test::FakeCapability;

namespace {

class SettingsModelTest : public ::testing::Test {
 protected:
  // The plugin's order: the model, then the observer with the idle progress store, which reloads.
  void start(int stored) {
    capability_->setConversations(stored);
    model_ = Model::make(capability_);
    observer_ = ConversationStoreObserver::make(capability_, model_, progress_);
    main_.runUntilIdle();
  }

  void run(async::Task<void> task) {
    async::spawn(std::move(task));
    main_.runUntilIdle();
  }

  Message message(const UUID& conversation, int n) {
    return Message{
        .id = uuid(1000 + n), .conversationID = conversation, .content = std::to_string(n), .createdAt = at1970(n)};
  }

  async::ScopedMainActor main_;
  std::shared_ptr<FakeCapability> capability_ = std::make_shared<FakeCapability>();
  std::shared_ptr<ConversationMigrationProgressStore> progress_ =
      std::make_shared<ConversationMigrationProgressStore>();
  std::shared_ptr<Model> model_;
  std::shared_ptr<ConversationStoreObserver> observer_;
};

}  // namespace

TEST_F(SettingsModelTest, TheFirstReloadAtBootLoadsAPageTheTotalAndTheSeries) {
  start(0);
  EXPECT_TRUE(model_->conversations().empty());
  EXPECT_EQ(model_->totalConversationCount(), 0);
  EXPECT_FALSE(model_->hasMoreConversations());
  EXPECT_FALSE(model_->isLoadingConversations());
  EXPECT_EQ(model_->selectedConversationID(), std::nullopt);
  EXPECT_EQ(model_->dailyCountSeries().points.size(), 14u);
}

TEST_F(SettingsModelTest, FurtherPagesAppendUntilAPageIsShort) {
  start(41);
  EXPECT_EQ(model_->conversations().size(), 40u);
  EXPECT_EQ(model_->totalConversationCount(), 41);
  EXPECT_TRUE(model_->hasMoreConversations());
  run(model_->loadMoreConversations());
  EXPECT_EQ(model_->conversations().size(), 41u);
  EXPECT_FALSE(model_->hasMoreConversations());

  start(80);
  run(model_->loadMoreConversations());
  EXPECT_EQ(model_->conversations().size(), 80u);
  EXPECT_TRUE(model_->hasMoreConversations());  // a full page
  run(model_->loadMoreConversations());
  EXPECT_EQ(model_->conversations().size(), 80u);
  EXPECT_FALSE(model_->hasMoreConversations());
}

TEST_F(SettingsModelTest, AReloadReadsAsManyPagesAsWereLoadedAndAppliesWhatIsStillThere) {
  start(130);
  run(model_->loadMoreConversations());
  run(model_->loadMoreConversations());
  ASSERT_EQ(model_->conversations().size(), 120u);
  const int before = capability_->pageRequests;
  run(model_->reload(false));
  EXPECT_EQ(capability_->pageRequests - before, 3);
  EXPECT_EQ(model_->conversations().size(), 120u);

  capability_->setConversations(50);
  run(model_->reload(false));
  EXPECT_EQ(model_->conversations().size(), 50u);
  EXPECT_FALSE(model_->hasMoreConversations());
  EXPECT_EQ(model_->conversations().front().id, uuid(50));
}

// New conversations push older ones off the listed pages: only the listed ones keep a count, so
// that a server making conversations all day holds forty counts, not one per conversation.
TEST_F(SettingsModelTest, OnlyListedConversationsKeepAMessageCount) {
  start(40);
  for (int newest = 41; newest <= 200; ++newest) {
    capability_->counts[uuid(newest)] = newest;
    capability_->setConversations(newest);
    capability_->emit(ConversationEvent::created(uuid(newest)));
    main_.runUntilIdle();
  }
  ASSERT_EQ(model_->conversations().size(), 40u);
  std::set<UUID> counted;
  for (const auto& [id, count] : model_->messageCounts()) counted.insert(id);
  std::set<UUID> listed;
  for (const auto& summary : model_->conversations()) listed.insert(summary.id);
  EXPECT_EQ(counted, listed);
  EXPECT_EQ(model_->messageCounts().at(uuid(200)), 200);

  // A conversation listed again after it left is counted afresh.
  capability_->counts[uuid(150)] = 7;
  capability_->stored.erase(capability_->stored.begin(), capability_->stored.begin() + 50);
  capability_->emit(ConversationEvent::deleted(uuid(200)));
  main_.runUntilIdle();
  EXPECT_EQ(model_->conversations().front().id, uuid(150));
  EXPECT_EQ(model_->messageCounts().at(uuid(150)), 7);
  EXPECT_EQ(model_->messageCounts().size(), 40u);
}

TEST_F(SettingsModelTest, RequestsDuringAReloadFoldIntoOneFollowUpAndRacingResultsAreDropped) {
  start(45);
  ASSERT_EQ(model_->conversations().size(), 40u);
  capability_->holdPages = true;
  capability_->emit(ConversationEvent::listChanged());
  main_.runUntilIdle();
  ASSERT_TRUE(model_->isReloading());  // waiting for its page
  const int before = capability_->pageRequests;
  capability_->emit(ConversationEvent::created(uuid(46)));
  capability_->emit(ConversationEvent::deleted(uuid(1)));
  main_.runUntilIdle();
  EXPECT_EQ(capability_->pageRequests, before);  // both only asked for a follow-up
  capability_->releasePage();
  main_.runUntilIdle();
  EXPECT_EQ(capability_->pageRequests - before, 1);  // the follow-up started
  EXPECT_TRUE(model_->isReloading());
  capability_->releasePage();
  main_.runUntilIdle();
  EXPECT_FALSE(model_->isReloading());
  EXPECT_TRUE(capability_->heldPages.empty());  // and exactly one

  // A further page that lands while a reload waits makes the reload drop its results and start
  // again over what is loaded by then.
  capability_->holdPages = false;
  start(90);
  capability_->holdPages = true;
  async::spawn(model_->loadMoreConversations());
  main_.runUntilIdle();
  capability_->emit(ConversationEvent::updated(uuid(2)));
  main_.runUntilIdle();
  ASSERT_EQ(capability_->heldPages.size(), 2u);
  capability_->releasePage();  // the further page: appended
  main_.runUntilIdle();
  EXPECT_EQ(model_->conversations().size(), 80u);
  const int reloadPages = capability_->pageRequests;
  while (!capability_->heldPages.empty()) {
    capability_->releasePage();
    main_.runUntilIdle();
  }
  EXPECT_EQ(capability_->pageRequests - reloadPages, 2);  // the new reload read two pages
  EXPECT_EQ(model_->conversations().size(), 80u);
  EXPECT_EQ(model_->conversations().back().id, uuid(11));
  EXPECT_EQ(model_->totalConversationCount(), 90);
}

TEST_F(SettingsModelTest, ConversationEventsReloadOrRereadOneSummaryOrDoNothing) {
  start(3);
  struct Case {
    const char* label;
    ConversationEvent event;
    int pages;
    int summaries;
  };
  const std::vector<Case> cases = {
      {"selected", ConversationEvent::selected(uuid(1)), 0, 0},
      {"marked active", ConversationEvent::markedActive(uuid(1)), 0, 0},
      {"global verbosity", ConversationEvent::verbosityChanged(std::nullopt), 0, 0},
      {"language of a loaded one", ConversationEvent::languageChanged(uuid(2)), 0, 1},
      {"language of another", ConversationEvent::languageChanged(uuid(9)), 0, 0},
      {"provider", ConversationEvent::providerChanged(uuid(3)), 0, 1},
      {"updated", ConversationEvent::updated(uuid(3)), 1, 0},
  };
  for (const auto& item : cases) {
    const int pages = capability_->pageRequests;
    const int summaries = capability_->summaryRequests;
    capability_->emit(item.event);
    main_.runUntilIdle();
    EXPECT_EQ(capability_->pageRequests - pages, item.pages) << item.label;
    EXPECT_EQ(capability_->summaryRequests - summaries, item.summaries) << item.label;
  }
  capability_->stored[0].title = "renamed";
  capability_->emit(ConversationEvent::reasoningChanged(uuid(3)));
  main_.runUntilIdle();
  EXPECT_EQ(model_->conversations()[0].title, "renamed");
}

TEST_F(SettingsModelTest, MessageChangesRecountAndRereadOnlyWhileThePageIsShown) {
  capability_->active = uuid(2);
  start(3);
  EXPECT_EQ(model_->selectedConversationID(), uuid(2));  // the manager's selection seeds it
  for (int n = 1; n <= 45; ++n) capability_->messages[uuid(2)].push_back(message(uuid(2), n));
  capability_->counts[uuid(2)] = 45;

  capability_->emit(MessageChange::persisted(message(uuid(2), 46), uuid(2)));
  main_.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(model_->messageCounts().at(uuid(2)), 0);  // hidden: ignored
  EXPECT_TRUE(model_->messagesForSelected().empty());

  model_->setSettingsVisible(true);
  main_.advance(std::chrono::milliseconds(120));
  EXPECT_EQ(model_->messageCounts().at(uuid(2)), 45);  // shown: all loaded rows recounted
  capability_->counts[uuid(2)] = 46;
  capability_->emit(MessageChange::inserted(message(uuid(2), 46), uuid(2)));
  main_.advance(std::chrono::milliseconds(120));
  EXPECT_EQ(model_->messageCounts().at(uuid(2)), 45);    // an insertion never recounts…
  ASSERT_EQ(model_->messagesForSelected().size(), 40u);  // …but re-reads the selected conversation
  EXPECT_EQ(model_->messagesForSelected().front().content, "6");
  EXPECT_EQ(model_->messagesForSelected().back().content, "45");

  capability_->emit(MessageChange::persisted(message(uuid(9), 1), uuid(9)));  // no count known: nothing
  capability_->emit(MessageChange::deleted(uuid(1001), uuid(2)));
  EXPECT_EQ(model_->pendingCountRefreshIDs(), std::set<UUID>{uuid(2)});
  model_->setSettingsVisible(false);  // hiding cancels the waiting recount
  EXPECT_TRUE(model_->pendingCountRefreshIDs().empty());
  main_.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(model_->messageCounts().at(uuid(2)), 45);
}

TEST_F(SettingsModelTest, MessagesOfAConversationNoLongerSelectedAreDropped) {
  start(2);
  capability_->messages[uuid(1)] = {message(uuid(1), 1)};
  model_->selectConversation(uuid(1));
  async::spawn(model_->loadMessagesForSelected());
  model_->selectConversation(uuid(2));  // before the read resumes
  main_.runUntilIdle();
  EXPECT_TRUE(model_->messagesForSelected().empty());
  model_->selectConversation(uuid(1));
  run(model_->loadMessagesForSelected());
  EXPECT_EQ(model_->messagesForSelected().size(), 1u);
}

TEST_F(SettingsModelTest, TheImportPhaseMarksTheModelAndItsEndReloadsOnce) {
  start(1);
  const int before = capability_->pageRequests;
  progress_->begin();
  main_.runUntilIdle();
  EXPECT_TRUE(model_->isMigrationActive());
  EXPECT_EQ(capability_->pageRequests, before);
  progress_->setPhase(Phase::completed);
  main_.runUntilIdle();
  EXPECT_FALSE(model_->isMigrationActive());
  EXPECT_EQ(capability_->pageRequests - before, 1);

  observer_->stop();
  capability_->emit(ConversationEvent::listChanged());
  progress_->setPhase(Phase::failed);
  main_.runUntilIdle();
  EXPECT_EQ(capability_->pageRequests - before, 1);  // nothing reaches the model after stop()
}
