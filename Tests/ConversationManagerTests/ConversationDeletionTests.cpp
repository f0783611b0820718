// Single deletion (memory first, put back when the store refuses) and the expired-conversation
// clean-up (store first): descendants, stopped work, the selection, events and refusals.
#include <algorithm>
#include <set>

#include "ManagerTestSupport.hpp"

using namespace kivo::test;
using kivo::provider_conversation::AutomationLevel;
using kivo::provider_conversation::ConversationLanguage;
using kivo::provider_conversation::ReasoningEffort;
using kivo::provider_message::Message;

namespace {

class DeletionTest : public ManagerTest {
 protected:
  void addMessage(const UUID& conversation) {
    Message message;
    message.id = UUID::random();
    message.conversationID = conversation;
    message.content = "hello";
    message.createdAt = Date::now();
    messages->insertMessage(message, conversation);
  }
  void refuseDeletes() {
    rawStore(directory).execute(
        "CREATE TRIGGER refuse BEFORE DELETE ON ZCONVERSATIONMODEL BEGIN SELECT RAISE(ABORT, 'read-only'); END");
  }
  // What stopping a conversation's work saw of its row: "gone" or "stored".
  void recordRowAtCancel(std::vector<std::string>& seen) {
    agent->onCancel = [this, &seen](const UUID& id) { seen.push_back(stored(*store, id) ? "stored" : "gone"); };
  }
  std::vector<UUID> ids(const std::shared_ptr<ConversationManager>& manager) {
    std::vector<UUID> result;
    for (const auto& summary : manager->conversations()) result.push_back(summary.id);
    return result;
  }
};

}  // namespace

TEST_F(DeletionTest, ARootGoesAtOnceAndItsChildrenMessagesTurnsAndToolWorkFollowOnceTheStoreDeletedThem) {
  seed(*store, uuid(1), 1000);
  seed(*store, uuid(2), 2000);
  seed(*store, uuid(3), 1500, uuid(2));
  seed(*store, uuid(4), 1600, uuid(2));
  auto manager = started();
  manager->selectConversation(uuid(2));
  manager->setLanguage(ConversationLanguage::english, uuid(2));
  for (int n : {2, 3, 4, 1}) addMessage(uuid(n));
  journal.take();
  std::vector<std::string> rowAtCancel;
  recordRowAtCancel(rowAtCancel);

  manager->deleteConversation(uuid(2));
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"deleted 000002", "selection 000001", "selected 000001",
                                                      "bus:SelectedConversationDidChange 000001"}));
  EXPECT_EQ(ids(manager), std::vector{uuid(1)});
  manager->selectConversation(uuid(2));  // pending deletion: ignored
  EXPECT_EQ(manager->selectedConversationID(), uuid(1));
  EXPECT_TRUE(agent->cancelled.empty());

  main.runUntilIdle();
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"deleted 000003", "deleted 000004", "listChanged",
                                                      "bus:ConversationsDidChange"}));
  EXPECT_EQ(agent->cancelled, (std::vector{uuid(2), uuid(3), uuid(4)}));
  EXPECT_EQ(tools->deletedConversations, (std::vector{uuid(2), uuid(3), uuid(4)}));
  EXPECT_EQ(rowAtCancel, (std::vector<std::string>(3, "gone")));
  for (int n : {2, 3, 4}) EXPECT_TRUE(messages->messages(uuid(n)).empty());
  EXPECT_EQ(messages->messages(uuid(1)).size(), 1u);
  EXPECT_EQ(await(manager->conversationCount(std::nullopt, true)), 1);
  EXPECT_EQ(manager->language(uuid(2)), ConversationLanguage::chinese);

  manager->deleteConversation(uuid(1));
  EXPECT_EQ(manager->selectedConversationID(), std::nullopt);
  EXPECT_EQ(manager->currentTitle(), "No conversation");
  main.runUntilIdle();
}

TEST_F(DeletionTest, ARefusedDeletionPutsEverythingBackStopsNothingAndIsLogged) {
  for (int n = 1; n <= 3; ++n) seed(*store, uuid(n), 1000.0 * n);
  auto manager = started();  // window 3, 2, 1
  manager->selectConversation(uuid(2));
  manager->selectModel(modelRaw("p", "m"), uuid(2));
  manager->setLanguage(ConversationLanguage::english, uuid(2));
  manager->setAutomationLevel(AutomationLevel::chat, uuid(2));
  manager->setReasoningEffort(ReasoningEffort::low, uuid(2));
  addMessage(uuid(2));
  main.runUntilIdle();
  refuseDeletes();
  journal.take();
  ManagerLogCapture log;

  manager->deleteConversation(uuid(2));
  EXPECT_EQ(manager->selectedConversationID(), uuid(3));
  main.runUntilIdle();

  EXPECT_EQ(ids(manager), (std::vector{uuid(3), uuid(2), uuid(1)}));
  EXPECT_EQ(manager->selectedConversationID(), uuid(2));
  EXPECT_EQ(manager->modelID(uuid(2)), modelRaw("p", "m"));
  EXPECT_EQ(manager->language(uuid(2)), ConversationLanguage::english);
  EXPECT_EQ(manager->automationLevel(uuid(2)), AutomationLevel::chat);
  EXPECT_EQ(manager->reasoningEffortOptional(uuid(2)), ReasoningEffort::low);
  EXPECT_TRUE(agent->cancelled.empty());
  EXPECT_TRUE(tools->deletedConversations.empty());
  EXPECT_EQ(messages->messages(uuid(2)).size(), 1u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("删除对话 " + uuid(2).uuidString().substr(0, 8) + " 落库失败，已还原内存列表"),
            std::string::npos);
  const auto events = journal.take();
  EXPECT_EQ(events.back(), "bus:ConversationsDidChange");
  EXPECT_EQ(std::count(events.begin(), events.end(), "selected 000002"), 1);
}

// A deleted conversation keeps none of its own settings, whichever way it went: they read as a
// conversation's that never was, and nothing of it stays behind for the life of the process.
TEST_F(DeletionTest, ADeletedConversationReadsTheDefaultsHoweverItWent) {
  seed(*store, uuid(1), 1000);           // expired root
  seed(*store, uuid(2), 5000, uuid(1));  // its child
  seed(*store, uuid(3), 6000);           // deleted alone
  seed(*store, uuid(4), 7000);           // its child
  seed(*store, uuid(5), 6500, uuid(4));
  seed(*store, uuid(6), 8000);  // stays
  auto manager = started();
  for (int n = 1; n <= 6; ++n) {
    manager->selectModel(modelRaw("p", "m"), uuid(n));
    manager->setLanguage(ConversationLanguage::english, uuid(n));
    manager->setAutomationLevel(AutomationLevel::chat, uuid(n));
    manager->setReasoningEffort(ReasoningEffort::low, uuid(n));
  }
  main.runUntilIdle();

  manager->deleteConversation(uuid(3));
  manager->deleteConversation(uuid(4));
  main.runUntilIdle();
  EXPECT_EQ(await(manager->deleteConversations(at1970(3000), std::nullopt, false)), std::vector{uuid(1)});

  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(manager->modelID(uuid(n)), std::nullopt);
    EXPECT_EQ(manager->language(uuid(n)), ConversationLanguage::chinese);
    EXPECT_EQ(manager->automationLevel(uuid(n)), AutomationLevel::build);
    EXPECT_EQ(manager->reasoningEffortOptional(uuid(n)), std::nullopt);
  }
  EXPECT_EQ(manager->modelID(uuid(6)), modelRaw("p", "m"));
  EXPECT_EQ(manager->automationLevel(uuid(6)), AutomationLevel::chat);
}

TEST_F(DeletionTest, ARefusedDeletionLeavesASelectionMadeMeanwhileAndReturnsAtTheEndWhenTheListShrank) {
  for (int n = 1; n <= 3; ++n) seed(*store, uuid(n), 1000.0 * n);
  auto manager = started();  // window 3, 2, 1
  manager->selectConversation(uuid(1));
  // Another process deleted the row: the store has nothing to delete and refuses.
  rawStore(directory).execute("DELETE FROM ZCONVERSATIONMODEL WHERE ZID = '" + uuid(1).uuidString() + "'");
  manager->deleteConversation(uuid(1));
  EXPECT_EQ(manager->selectedConversationID(), uuid(3));
  manager->selectConversation(uuid(2));
  main.runUntilIdle();
  EXPECT_EQ(manager->selectedConversationID(), uuid(2));
  EXPECT_EQ(ids(manager), (std::vector{uuid(3), uuid(2), uuid(1)}));

  manager->deleteConversation(uuid(1));  // at index 2
  manager->deleteConversation(uuid(3));  // succeeds: the list is shorter when 1 comes back
  main.runUntilIdle();
  EXPECT_EQ(ids(manager), (std::vector{uuid(2), uuid(1)}));
  EXPECT_EQ(stored(*store, uuid(3)), std::nullopt);
  EXPECT_EQ(agent->cancelled, std::vector{uuid(3)});

  // A stored conversation that is not listed is deleted all the same.
  seed(*store, uuid(9), 100);
  manager->deleteConversation(uuid(9));
  main.runUntilIdle();
  EXPECT_EQ(stored(*store, uuid(9)), std::nullopt);
  EXPECT_EQ(agent->cancelled, (std::vector{uuid(3), uuid(9)}));
}

TEST_F(DeletionTest, TheCleanUpTakesExpiredConversationsWithAllTheirDescendantsStoreFirst) {
  seed(*store, uuid(1), 1000);           // expired root
  seed(*store, uuid(2), 5000, uuid(1));  // its young children
  seed(*store, uuid(3), 6000, uuid(1));
  seed(*store, uuid(4), 2000, uuid(5));  // an old child of a young root
  seed(*store, uuid(5), 7000);
  seed(*store, uuid(6), 1500, std::nullopt, std::nullopt, "/other");
  seed(*store, uuid(7), 3000);  // exactly at the cut-off: stays
  auto manager = started();
  manager->selectConversation(uuid(1));
  for (int n : {1, 2, 5}) addMessage(uuid(n));
  journal.take();
  std::vector<std::string> rowAtCancel;
  recordRowAtCancel(rowAtCancel);

  EXPECT_EQ(await(manager->deleteConversations(at1970(3000), std::optional<std::string>("/none"), false)).size(), 0u);
  EXPECT_TRUE(journal.take().empty());

  const auto removed = await(manager->deleteConversations(at1970(3000), std::nullopt, false));
  std::sort(rowAtCancel.begin(), rowAtCancel.end());
  EXPECT_EQ(std::set(removed.begin(), removed.end()), (std::set{uuid(1), uuid(6)}));
  EXPECT_EQ(std::set(agent->cancelled.begin(), agent->cancelled.end()), (std::set{uuid(1), uuid(2), uuid(3), uuid(6)}));
  EXPECT_EQ(rowAtCancel, (std::vector<std::string>(4, "gone")));
  EXPECT_TRUE(messages->messages(uuid(1)).empty());
  EXPECT_TRUE(messages->messages(uuid(2)).empty());
  EXPECT_EQ(messages->messages(uuid(5)).size(), 1u);
  EXPECT_EQ(ids(manager), (std::vector{uuid(5), uuid(7)}));
  EXPECT_EQ(manager->selectedConversationID(), uuid(5));
  const auto events = journal.take();
  const std::vector<std::string> head(events.begin(), events.begin() + 3);
  EXPECT_EQ(head, (std::vector<std::string>{"selection 000005", "selected 000005",
                                            "bus:SelectedConversationDidChange 000005"}));
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("deleted "); }),
            4);
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"listChanged", "bus:ConversationsDidChange"}));

  // With children counted, the old child goes with nothing below it, and its root stays.
  EXPECT_EQ(await(manager->deleteConversations(at1970(3000), std::nullopt, true)), std::vector{uuid(4)});
  EXPECT_TRUE(stored(*store, uuid(5)).has_value());
  EXPECT_EQ(await(manager->conversationCount(std::nullopt, true)), 2);
}

TEST_F(DeletionTest, ARefusedCleanUpChangesNothingAndStopsNothing) {
  seed(*store, uuid(1), 1000);
  seed(*store, uuid(2), 5000, uuid(1));
  seed(*store, uuid(3), 9000);
  auto manager = started();
  manager->selectConversation(uuid(1));
  addMessage(uuid(1));
  refuseDeletes();
  journal.take();
  ManagerLogCapture log;

  EXPECT_TRUE(await(manager->deleteConversations(at1970(3000), std::nullopt, false)).empty());
  EXPECT_EQ(ids(manager), (std::vector{uuid(3), uuid(1)}));
  EXPECT_EQ(manager->selectedConversationID(), uuid(1));
  EXPECT_TRUE(journal.take().empty());
  EXPECT_TRUE(agent->cancelled.empty());
  EXPECT_TRUE(tools->deletedConversations.empty());
  EXPECT_EQ(messages->messages(uuid(1)).size(), 1u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("批量删除 2 个过期对话落库失败，保留内存列表"), std::string::npos);
}

TEST_F(DeletionTest, WithoutAStoreTheCleanUpFindsNothingAndADeletionAlwaysSucceeds) {
  auto manager = started(dependencies(false));
  const auto id = manager->createConversation("old", std::nullopt, std::nullopt, std::nullopt);
  main.runUntilIdle();
  EXPECT_TRUE(await(manager->deleteConversations(Date::now() + 1000, std::nullopt, true)).empty());
  EXPECT_EQ(manager->conversations().size(), 1u);
  manager->deleteConversation(id);
  main.runUntilIdle();
  EXPECT_TRUE(manager->conversations().empty());
  EXPECT_EQ(agent->cancelled, std::vector{id});
}
