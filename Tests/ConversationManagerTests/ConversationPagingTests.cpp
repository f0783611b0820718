// Pages, lookups and counts past the in-memory window, and the window's bound.
#include <functional>
#include <future>

#include "ManagerTestSupport.hpp"
#include "ProviderConversation/ConversationPageLoadError.hpp"

using namespace kivo::test;
using kivo::provider_conversation::ConversationPageLoadError;

namespace {

class PagingTest : public ManagerTest {
 protected:
  // Fetches every page, 30 at a time, newest first.
  void pageThroughEverything(ConversationManager& manager) {
    std::optional<kivo::platform::foundation::Date> before;
    std::optional<UUID> beforeID;
    for (;;) {
      auto page = await(manager.fetchConversationPage(30, before, beforeID));
      if (page.empty()) break;
      before = page.back().lastMessageAt;
      beforeID = page.back().id;
    }
  }
};

std::vector<UUID> idsOf(const std::vector<ConversationSummary>& summaries) {
  std::vector<UUID> ids;
  for (const auto& summary : summaries) ids.push_back(summary.id);
  return ids;
}

}  // namespace

TEST_F(PagingTest, PagesFollowTheCursorFeedTheWindowAndLeaveChildrenAndPendingDeletionsOut) {
  for (int n = 1; n <= 5; ++n) seed(*store, uuid(n), 1000.0 * n);
  seed(*store, uuid(6), 6000, uuid(1));  // a child, newest of all
  auto deps = dependencies();
  auto manager = std::make_shared<ConversationManager>(std::move(deps));  // not loaded: an empty window

  EXPECT_TRUE(await(manager->fetchConversationPage(0, std::nullopt, std::nullopt)).empty());
  EXPECT_EQ(idsOf(await(manager->fetchConversationPage(2, std::nullopt, std::nullopt))),
            (std::vector{uuid(5), uuid(4)}));
  EXPECT_EQ(idsOf(await(manager->fetchConversationPage(2, at1970(4000), uuid(4)))), (std::vector{uuid(3), uuid(2)}));
  // Half a cursor is no cursor.
  EXPECT_EQ(idsOf(await(manager->fetchConversationPage(1, at1970(4000), std::nullopt))), std::vector{uuid(5)});
  EXPECT_EQ(idsOf(await(manager->fetchConversationPage(2, std::nullopt, std::nullopt, true))),
            (std::vector{uuid(6), uuid(5)}));
  EXPECT_EQ(idsOf(manager->conversations()), (std::vector{uuid(5), uuid(4), uuid(3), uuid(2)}));

  manager->deleteConversation(uuid(1));
  auto page = kivo::platform::async::spawn(manager->loadConversationPage(10, std::nullopt, std::nullopt, false));
  main.runUntilIdle();
  EXPECT_EQ(idsOf(page.result()), (std::vector{uuid(5), uuid(4), uuid(3), uuid(2)}));
  EXPECT_EQ(stored(*store, uuid(1)), std::nullopt);
}

TEST_F(PagingTest, LookupsAndCountsGoToTheStore) {
  seed(*store, uuid(1), 1000, std::nullopt, std::nullopt, "/a");
  seed(*store, uuid(2), 2000, std::nullopt, "named", "/a");
  seed(*store, uuid(3), 3000, uuid(1), std::nullopt, "/b");
  auto manager = started();
  EXPECT_EQ(await(manager->conversationCount(std::optional<std::string>("/a"))), 2);
  EXPECT_EQ(await(manager->conversationCount(std::nullopt, true)), 3);
  EXPECT_EQ(await(manager->conversationProjectCount()), 1);
  EXPECT_EQ(await(manager->untitledConversationIDs(5)), std::vector{uuid(1)});
  EXPECT_EQ(await(manager->conversationCount(at1970(2000), std::nullopt, true)), 1);
  EXPECT_EQ(await(manager->conversationIDs("/a", std::nullopt)).size(), 2u);
  EXPECT_EQ(await(manager->fetchDailyCountSeries(3, std::nullopt, false)).points.size(), 3u);

  // A stored child is found but never listed.
  EXPECT_EQ(await(manager->fetchConversation(uuid(3)))->parentConversationID, uuid(1));
  EXPECT_EQ(manager->conversations().size(), 2u);
  EXPECT_EQ(await(manager->fetchConversation(uuid(9))), std::nullopt);
}

TEST_F(PagingTest, WithoutAStoreOnlyTheWindowAnswers) {
  auto manager = started(dependencies(false));
  const auto id = manager->createConversation("x", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(await(manager->fetchConversationPage(10, std::nullopt, std::nullopt)).empty());
  EXPECT_TRUE(await(manager->untitledConversationIDs(10)).empty());
  EXPECT_EQ(await(manager->conversationCount(std::nullopt, true)), 0);
  EXPECT_TRUE(await(manager->fetchDailyCountSeries(7, std::nullopt, true)).points.empty());
  EXPECT_EQ(await(manager->fetchConversation(id))->title, "x");
  EXPECT_EQ(await(manager->fetchConversation(uuid(1))), std::nullopt);
  for (int form = 0; form < 2; ++form) {
    auto task = kivo::platform::async::spawn(
        form == 0 ? manager->loadConversationPage(10, std::nullopt, std::nullopt, false)
                  : manager->loadConversationPage(10, std::nullopt, std::nullopt, false, "/p"));
    main.runUntilIdle();
    EXPECT_THROW(task.result(), ConversationPageLoadError);
  }
}

TEST_F(PagingTest, TheWindowKeepsTheEightyMostRecentAndTheSelection) {
  for (int n = 1; n <= 82; ++n) seed(*store, uuid(n), 1000.0 * n);
  auto manager = started();
  manager->selectConversation(uuid(1));  // outside the first page: fetched into the window
  main.runUntilIdle();
  EXPECT_EQ(manager->conversations().size(), 41u);
  journal.take();

  // Paging through everything never grows the window past 80 plus the selection.
  pageThroughEverything(*manager);
  const auto window = manager->conversations();
  // Newest first, each page's summaries moved to their places, the selection last.
  std::vector<UUID> ids;
  for (const auto& summary : window) ids.push_back(summary.id);
  std::vector<UUID> expected;
  for (int n = 82; n >= 3; --n) expected.push_back(uuid(n));
  expected.push_back(uuid(1));
  EXPECT_EQ(ids, expected);
  EXPECT_TRUE(journal.take().empty());

  // A lookup of a conversation older than the 80 comes back but is trimmed again at once.
  manager->deselectConversation();
  EXPECT_TRUE(await(manager->fetchConversation(uuid(2))).has_value());
  EXPECT_EQ(manager->conversations().size(), 80u);
}

TEST_F(PagingTest, AFullWindowOutOfOrderDropsItsOldestWhenAConversationIsAdded) {
  for (int n = 1; n <= 80; ++n) seed(*store, uuid(n), 1000.0 * n);
  auto manager = started();
  pageThroughEverything(*manager);
  ASSERT_EQ(manager->conversations().size(), 80u);
  // The newest goes back before all others in place, so the window is no longer in order.
  manager->markConversationActive(uuid(80), at1970(500));
  const auto added = manager->createConversation("new", std::nullopt, std::nullopt, std::nullopt);
  const auto window = manager->conversations();
  const auto listed = [&](const UUID& id) {
    return std::any_of(window.begin(), window.end(), [&](const ConversationSummary& s) { return s.id == id; });
  };
  EXPECT_EQ(window.size(), 80u);
  EXPECT_TRUE(listed(added));
  EXPECT_TRUE(listed(uuid(1)));
  EXPECT_FALSE(listed(uuid(80)));
}

TEST_F(PagingTest, ThePageOfTheSelectedConversationRefreshesItsTitle) {
  seed(*store, uuid(1), 1000, std::nullopt, "old");
  auto manager = started();
  manager->selectConversation(uuid(1));
  journal.take();
  onStore(*store, [](ConversationStore& s) { return s.updateTitle(uuid(1), "new"); });
  await(manager->fetchConversationPage(5, std::nullopt, std::nullopt));
  EXPECT_EQ(manager->currentTitle(), "new");
  EXPECT_EQ(journal.take(), std::vector<std::string>{"updated 000001"});
}

TEST_F(PagingTest, TheSortedViewBreaksTiesByTheGreaterIdText) {
  seed(*store, uuid(1), 1000);
  seed(*store, uuid(3), 1000);
  seed(*store, uuid(2), 2000);
  auto manager = started();
  manager->markConversationActive(uuid(1), at1970(5000));
  manager->markConversationActive(uuid(3), at1970(5000));
  EXPECT_EQ(idsOf(manager->sortedConversations()), (std::vector{uuid(3), uuid(1), uuid(2)}));
  main.advance(std::chrono::seconds(1));
}

// A spawned lookup may be the last holder of the manager once its caller lets go; the manager then
// lives until the lookup has come back from the store and ended.
TEST_F(PagingTest, ASpawnedLookupKeepsTheManagerUntilItEnds) {
  using kivo::platform::async::spawn;
  seed(*store, uuid(1), 1000);
  // Each case spawns its lookup and gives a check of the finished result.
  using Start = std::function<std::function<bool()>(ConversationManager&)>;
  const std::vector<std::pair<std::string, Start>> cases = {
      {"page",
       [](ConversationManager& m) -> std::function<bool()> {
         auto h = spawn(m.fetchConversationPage(5, std::nullopt, std::nullopt));
         return [h] { return h.isFinished() && h.result().size() == 1; };
       }},
      {"lookup",
       [](ConversationManager& m) -> std::function<bool()> {
         auto h = spawn(m.fetchConversation(uuid(1)));
         return [h] { return h.isFinished() && h.result().has_value(); };
       }},
      {"count",
       [](ConversationManager& m) -> std::function<bool()> {
         auto h = spawn(m.conversationCount(std::optional<std::string>()));
         return [h] { return h.isFinished() && h.result() == 1; };
       }},
  };
  for (const auto& [name, start] : cases) {
    SCOPED_TRACE(name);
    auto manager = std::make_shared<ConversationManager>(dependencies());
    const std::weak_ptr<ConversationManager> weak = manager;
    const auto finishedRight = start(*manager);
    // The store is held up until the caller has let go, so the lookup is waiting on it by then.
    std::promise<void> released;
    std::future<void> releasedSignal = released.get_future();
    bool aliveAfterRelease = false;
    store->executor()->post([&] {
      main.executor().post([&] {
        manager.reset();
        aliveAfterRelease = !weak.expired();
        released.set_value();
      });
      releasedSignal.wait();
    });
    main.runUntilIdle();
    ASSERT_TRUE(aliveAfterRelease);
    EXPECT_TRUE(finishedRight());
    EXPECT_TRUE(weak.expired());
  }
}
