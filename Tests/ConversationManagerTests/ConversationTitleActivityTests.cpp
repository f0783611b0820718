// Renames (immediate and waiting) and activity marks with their debounced list change.
#include <chrono>

#include "ManagerTestSupport.hpp"

using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Two titled conversations are loaded. The newer uuid(2) is at index 0 of the list and uuid(1) at
// index 1, which is also the selected one, so currentTitle() follows uuid(1).
class TitleTest : public ManagerTest {
 protected:
  void SetUp() override {
    seed(*store, uuid(1), 1000, std::nullopt, "one");
    seed(*store, uuid(2), 2000, std::nullopt, "two");
    manager = started();
    manager->selectConversation(uuid(1));
    // Drops the events of the selection, so that the tests see only their own.
    journal.take();
  }
  std::shared_ptr<ConversationManager> manager;
};

}  // namespace

TEST_F(TitleTest, ARenameIsTrimmedAppliedAtOnceAnnouncedInOrderAndStored) {
  // Kept to show that a rename moves no entry and leaves updatedAt as it was.
  const auto before = manager->conversations();
  EXPECT_TRUE(manager->updateConversationTitle("  Plans \n", uuid(1)));
  EXPECT_EQ(manager->currentTitle(), "Plans");
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"listChanged", "bus:ConversationsDidChange", "updated 000001",
                                                      "bus:ConversationTitleDidChange 000001"}));
  // A title of white space alone is trimmed to nothing and stored as no title. The conversation
  // then displays "Untitled" and counts among the untitled ones. It is not selected, so the
  // current title stays.
  EXPECT_TRUE(manager->updateConversationTitle(" \n\t", uuid(2)));
  EXPECT_EQ(manager->currentTitle(), "Plans");
  main.runUntilIdle();

  const auto after = manager->conversations();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].id, before[1].id);  // nothing moved
  EXPECT_EQ(after[1].updatedAt, before[1].updatedAt);
  EXPECT_EQ(after[0].title, std::nullopt);
  EXPECT_EQ(after[0].displayTitle(), "Untitled");
  EXPECT_EQ(stored(*store, uuid(1))->title, "Plans");
  EXPECT_EQ(stored(*store, uuid(2))->title, std::nullopt);
  EXPECT_EQ(await(manager->untitledConversationIDs(5)), std::vector{uuid(2)});
}

TEST_F(TitleTest, TheWaitingRenameChangesMemoryOnlyAfterTheStoreSavedIt) {
  ManagerLogCapture log;
  EXPECT_TRUE(await(manager->updateConversationTitleAndWait("Saved", uuid(2))));
  EXPECT_EQ(manager->conversations()[0].title, "Saved");
  journal.take();

  // Listed, but the store no longer has it.
  rawStore(directory).execute("DELETE FROM ZCONVERSATIONMODEL WHERE ZID = '" + uuid(1).uuidString() + "'");
  EXPECT_FALSE(await(manager->updateConversationTitleAndWait("Lost", uuid(1))));
  // The failed save leaves the old title in memory and announces nothing. The immediate rename, by
  // contrast, changes memory before its row is written.
  EXPECT_EQ(manager->currentTitle(), "one");
  EXPECT_TRUE(journal.take().empty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("updateConversationTitleAndWait: failed to persist title for conversation=" +
                                uuid(1).uuidString().substr(0, 8)),
            std::string::npos);

  // A conversation only the store holds is renamed and announced too.
  seed(*store, uuid(3), 500);
  EXPECT_TRUE(await(manager->updateConversationTitleAndWait("Stored", uuid(3))));
  // These are as many lines as a listed conversation gives: the list change, the update and their
  // two bus events.
  EXPECT_EQ(journal.take().size(), 4u);
}

TEST_F(TitleTest, WithoutAStoreOnlyListedConversationsCanBeRenamed) {
  // The journal now follows this manager. The conversations from the set-up are in the store but
  // unknown to it, so both kinds of rename return false.
  auto memory = started(dependencies(false));
  EXPECT_FALSE(memory->updateConversationTitle("x", uuid(1)));
  EXPECT_FALSE(await(memory->updateConversationTitleAndWait("x", uuid(1))));
  EXPECT_TRUE(journal.take().empty());
  const auto id = memory->createConversation("a", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(await(memory->updateConversationTitleAndWait("b", id)));
  EXPECT_EQ(memory->currentTitle(), "b");
}

TEST_F(TitleTest, ActivityMarksAreAnnouncedAtOnceAndTheirListChangeIsDebounced) {
  manager->markConversationActive(uuid(1), at1970(9000));
  main.advance(100ms);
  // The second mark restarts the wait of 200 ms. It comes at 100 ms, so the list change is due at
  // 300 ms: nothing has happened at 299 ms, and one more millisecond brings a single announcement
  // for both marks.
  manager->markConversationActive(uuid(1), at1970(9500));
  manager->markConversationActive(uuid(8), at1970(9500));  // not in memory: only the row, if any
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"markedActive 000001", "markedActive 000001"}));
  main.advance(199ms);
  EXPECT_TRUE(journal.take().empty());
  main.advance(1ms);
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"listChanged", "bus:ConversationsDidChange"}));
  main.advance(1s);
  EXPECT_TRUE(journal.take().empty());

  // The marked conversation keeps index 1 in conversations(); only sortedConversations() puts it
  // first by its new activity.
  EXPECT_EQ(manager->conversations()[1].lastMessageAt, at1970(9500));
  EXPECT_EQ(stored(*store, uuid(1))->lastMessageAt, at1970(9500));
  EXPECT_EQ(manager->sortedConversations().front().id, uuid(1));

  // A direct list change in between replaces the pending one.
  manager->markConversationActive(uuid(2), at1970(9900));
  // The rename announces the list at once, and the change still waiting from the mark is dropped,
  // so one second later the count is one and not two.
  manager->updateConversationTitle("t", uuid(2));
  main.advance(1s);
  const auto events = journal.take();
  EXPECT_EQ(std::count(events.begin(), events.end(), "listChanged"), 1);
}

TEST_F(TitleTest, MarkingAConversationThatIsOnlyStoredUpdatesItsRow) {
  seed(*store, uuid(3), 500);
  manager->markConversationActive(uuid(3), at1970(8000));
  main.advance(1s);
  // The conversation is not in the list, so there is nothing to announce, neither a mark nor a
  // list change.
  EXPECT_TRUE(journal.take().empty());
  EXPECT_EQ(stored(*store, uuid(3))->lastMessageAt, at1970(8000));
  // A page of one row returns uuid(3), because its activity at 8000 is now later than the 2000 of
  // uuid(2).
  EXPECT_EQ(await(manager->fetchConversationPage(1, std::nullopt, std::nullopt)).front().id, uuid(3));
}
