#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "PluginMessageManager/MessageManager.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/TestIDs.hpp"

using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_message_manager::MessageManager;
using kivo::plugin_message_manager::MessageStore;
using namespace kivo::provider_message;

using kivo::test::uuid;

namespace {

const UUID conversation = uuid(1000);
const UUID otherConversation = uuid(2000);

Message message(int n, double at, MessageRole role = MessageRole::user, std::string content = "text") {
  return Message{.id = uuid(n),
                 .conversationID = conversation,
                 .role = role,
                 .content = std::move(content),
                 .createdAt = Date::fromTimeIntervalSince1970(at)};
}

template <class Messages>
std::vector<UUID> ids(const Messages& messages) {
  std::vector<UUID> result;
  for (const auto& m : messages) result.push_back(m.id);
  return result;
}

class MessageManagerTest : public ::testing::Test {
 protected:
  kivo::platform::async::ScopedMainActor main;
  std::filesystem::path directory = kivo::test::makeTempDirectory();
  std::shared_ptr<MessageStore> store = std::make_shared<MessageStore>(directory);
  std::shared_ptr<MessageManager> manager = std::make_shared<MessageManager>(store, directory, nullptr);
  std::vector<MessageChange> changes;
  std::optional<std::promise<void>> gate;
  std::shared_ptr<MessageChangeObserverHandle> watch =
      manager->addMessageChangeObserver([this](const MessageChange& change) { changes.push_back(change); });

  void TearDown() override { settle(); }

  // Writes queued from now on wait until releaseWrites (or settle).
  void holdWrites() {
    gate.emplace();
    manager->persistQueue()->post([opened = gate->get_future().share()] { opened.wait(); });
  }
  void releaseWrites() {
    if (gate) gate->set_value();
    gate.reset();
  }

  // Every queued write has run and its main-actor follow-up has been delivered.
  void settle() {
    releaseWrites();
    manager->flushPendingWrites();
    main.runUntilIdle();
  }

  template <class T>
  T await(kivo::platform::async::Task<T> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    main.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }

  std::vector<MessageChange::Kind> kinds() const {
    std::vector<MessageChange::Kind> result;
    for (const auto& c : changes) result.push_back(c.kind);
    return result;
  }

  // Stored before the test looks: the write has run and left the buffer.
  void stored(const std::vector<Message>& messages) {
    for (const auto& m : messages) manager->insertMessage(m, conversation);
    settle();
    changes.clear();
  }
};

using Kind = MessageChange::Kind;

}  // namespace

TEST_F(MessageManagerTest, AnAppendIsReadAtOnceCountedOnceWrittenAndSurvivesARestart) {
  holdWrites();
  Message first = message(1, 100);
  first.conversationID = otherConversation;  // recorded under the argument
  first.redactedThinkingData = std::vector<std::string>{"r"};
  manager->insertMessage(first, conversation);

  Message expected = first;
  expected.conversationID = conversation;
  EXPECT_EQ(manager->messages(conversation), std::vector<Message>{expected});
  EXPECT_EQ(manager->lastMessage(conversation), expected);
  EXPECT_EQ(manager->messageCount(conversation), 0);
  ASSERT_EQ(kinds(), std::vector<Kind>{Kind::inserted});
  EXPECT_EQ(changes[0].message, expected);

  settle();
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::inserted, Kind::persisted}));
  EXPECT_EQ(manager->messageCount(conversation), 1);
  EXPECT_TRUE(manager->pending()->messages(conversation).empty());

  auto reopened = std::make_shared<MessageManager>(std::make_shared<MessageStore>(directory), directory, nullptr);
  const auto read = reopened->messages(conversation);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].conversationID, conversation);
  EXPECT_EQ(read[0].redactedThinkingData, std::nullopt);
}

TEST_F(MessageManagerTest, TransientStatusMessagesAreRefusedAndNothingElse) {
  Message status = message(1, 1, MessageRole::status);
  Message marked = message(2, 2);
  marked.metadata["isTransientStatus"] = "true";
  manager->insertMessage(status, conversation);
  manager->insertMessage(marked, conversation);
  settle();
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(manager->messages(conversation).empty());

  for (const std::string value : {"True", "1"}) {
    Message kept = message(value == "1" ? 3 : 4, 3);
    kept.metadata["isTransientStatus"] = value;
    manager->insertMessage(kept, conversation);
  }
  settle();
  EXPECT_EQ(manager->messageCount(conversation), 2);
}

TEST_F(MessageManagerTest, ANewerVersionStaysPendingUntilItsOwnWriteSucceeded) {
  holdWrites();  // the worker would otherwise race the checks below
  manager->insertMessage(message(1, 1, MessageRole::user, "first"), conversation);
  manager->insertMessage(message(1, 1, MessageRole::user, "second"), conversation);
  manager->updateMessage(uuid(1), conversation, "third");  // pending: written after the inserts
  EXPECT_EQ(manager->pending()->messages(conversation).size(), 1u);
  EXPECT_EQ(manager->messages(conversation).front().content, "third");
  settle();
  EXPECT_TRUE(manager->pending()->messages(conversation).empty());
  // Both inserts reached the store; the content write patched the first row with that id.
  EXPECT_EQ(manager->message(uuid(1), conversation)->content, "third");
}

TEST_F(MessageManagerTest, ABurstOfContentChangesIsStoredWithWhatCameBetweenThem) {
  Message live = message(1, 1, MessageRole::assistant, "");
  live.toolCalls = std::vector<MessageToolCall>{{.id = "a", .name = "read", .arguments = "{}"}};
  holdWrites();
  manager->insertMessage(live, conversation);
  manager->updateMessage(uuid(1), conversation, "He");
  manager->updateMessage(uuid(1), conversation, "Hell");
  manager->updateToolCallResult(MessageToolResult{.content = "done"}, "a", uuid(1), conversation, std::nullopt);
  manager->updateMessage(uuid(1), conversation, "Hello");
  EXPECT_EQ(manager->messages(conversation).front().content, "Hello");
  settle();
  EXPECT_TRUE(manager->pending()->messages(conversation).empty());
  const auto stored = store->message(uuid(1));
  EXPECT_EQ(stored->content, "Hello");
  EXPECT_EQ(stored->toolCalls.value()[0].result, MessageToolResult{.content = "done"});

  // A change after the last queued write is written by its own.
  manager->insertMessage(live, conversation);
  manager->updateMessage(uuid(1), conversation, "again");
  settle();
  EXPECT_EQ(store->message(uuid(1))->content, "again");
  EXPECT_TRUE(manager->pending()->messages(conversation).empty());
}

TEST_F(MessageManagerTest, AContentUpdateOfAStoredMessageIsWrittenAtOnce) {
  stored({message(1, 1)});
  manager->updateMessage(uuid(1), conversation, "changed");
  EXPECT_EQ(kinds(), std::vector<Kind>{Kind::updated});
  EXPECT_EQ(store->message(uuid(1))->content, "changed");

  manager->updateMessage(uuid(9), conversation, "nowhere");  // neither pending nor stored
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::updated, Kind::updated}));
}

TEST_F(MessageManagerTest, WithoutAStoreMessagesStayPending) {
  auto memoryOnly = std::make_shared<MessageManager>(nullptr, directory, nullptr);
  memoryOnly->insertMessage(message(1, 1), conversation);
  memoryOnly->updateMessage(uuid(1), conversation, "edited");
  memoryOnly->flushPendingWrites();
  main.runUntilIdle();
  EXPECT_EQ(memoryOnly->messages(conversation).front().content, "edited");
  EXPECT_EQ(memoryOnly->messageCount(conversation), 0);
  EXPECT_FALSE(memoryOnly->hasEarlierMessages(conversation, std::nullopt, true));
}

TEST_F(MessageManagerTest, DeletionsWaitForQueuedWritesAndRemoveStoredAndPending) {
  stored({message(1, 1), message(2, 2)});
  manager->insertMessage(message(3, 2), conversation);  // same time as 2: ordered after it by id
  manager->insertMessage(message(4, 4), conversation);

  manager->deleteMessages(uuid(99), conversation);  // unknown anchor: nothing, no event
  EXPECT_EQ(manager->messages(conversation).size(), 4u);

  manager->deleteMessages(uuid(3), conversation);
  EXPECT_EQ(ids(manager->messages(conversation)), (std::vector<UUID>{uuid(1), uuid(2)}));
  EXPECT_EQ(store->messageCount(conversation), 2);

  manager->deleteMessage(uuid(2), conversation);
  EXPECT_EQ(ids(manager->messages(conversation)), std::vector<UUID>{uuid(1)});

  manager->clearMessages(conversation);
  manager->clearMessages(otherConversation);  // empty: still announced
  settle();
  EXPECT_TRUE(manager->messages(conversation).empty());
  EXPECT_EQ(store->messageCount(conversation), 0);
  // `persisted` of the two appends comes from the main actor later, after the deletions.
  std::erase_if(changes, [](const MessageChange& c) { return c.kind == Kind::persisted; });
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::inserted, Kind::inserted, Kind::truncated, Kind::deleted, Kind::cleared,
                                        Kind::cleared}));
}

TEST_F(MessageManagerTest, HandlesEndTheirObservationWhenCancelledOrReleased) {
  int released = 0, cancelled = 0, late = 0;
  auto releasedHandle = manager->addMessageChangeObserver([&](const MessageChange&) { ++released; });
  std::shared_ptr<MessageChangeObserverHandle> victim;
  std::shared_ptr<MessageChangeObserverHandle> lateHandle;
  auto killer = manager->addMessageChangeObserver([&](const MessageChange&) {
    victim->cancel();
    if (!lateHandle) lateHandle = manager->addMessageChangeObserver([&](const MessageChange&) { ++late; });
  });
  victim = manager->addMessageChangeObserver([&](const MessageChange&) { ++cancelled; });
  std::vector<UUID> inserted;
  auto insertion =
      manager->addMessageInsertedObserver([&](const Message& m, const UUID&) { inserted.push_back(m.id); });

  releasedHandle.reset();
  manager->clearMessages(conversation);
  EXPECT_EQ(released, 0);
  EXPECT_EQ(cancelled, 0);  // cancelled by an earlier callback of the same delivery
  EXPECT_EQ(late, 0);       // registered during the delivery: hears the next one
  manager->clearMessages(conversation);
  EXPECT_EQ(late, 1);

  victim->cancel();
  insertion->cancel();
  insertion->cancel();
  manager->insertMessage(message(1, 1), conversation);
  EXPECT_TRUE(inserted.empty());

  auto shortLived = std::make_shared<MessageManager>(nullptr, directory, nullptr);
  auto orphan = shortLived->addMessageChangeObserver([](const MessageChange&) {});
  shortLived.reset();
  orphan->cancel();  // the manager is gone: only marks the handle
  EXPECT_TRUE(orphan->isCancelled());
}

TEST_F(MessageManagerTest, ToolResultsGoIntoPendingMessagesOrPatchStoredOnes) {
  auto withCalls = [](int n) {
    Message m = message(n, n, MessageRole::assistant);
    m.toolCalls =
        std::vector<MessageToolCall>{{.id = "a", .name = "read", .arguments = "{}", .authorizationState = "noRisk"},
                                     {.id = "a", .name = "read", .arguments = "{}"}};
    return m;
  };
  const MessageToolResult result{.content = "done"};

  stored({withCalls(1)});
  manager->updateToolCallResult(result, "a", uuid(1), conversation, std::nullopt);
  // Observers are told which result was stored, and what it is.
  EXPECT_EQ(changes.at(0), MessageChange::toolResultStored(uuid(1), "a", result, conversation));
  // The patch shows at once and keeps the state when none is given; only the first matching call.
  auto read = manager->message(uuid(1), conversation)->toolCalls.value();
  EXPECT_EQ(read[0].result, result);
  EXPECT_EQ(read[0].authorizationState, "noRisk");
  EXPECT_EQ(read[1].result, std::nullopt);
  settle();
  EXPECT_TRUE(manager->pending()->toolResultPatches(conversation).empty());
  EXPECT_EQ(store->message(uuid(1))->toolCalls.value()[0].result, result);
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::updated, Kind::updated}));

  holdWrites();
  manager->insertMessage(withCalls(2), conversation);
  manager->updateToolCallResult(result, "a", uuid(2), conversation, "");
  EXPECT_EQ(changes.back(), MessageChange::toolResultStored(uuid(2), "a", result, conversation));
  EXPECT_EQ(manager->messages(conversation).back().toolCalls.value()[0].authorizationState, "");
  settle();
  EXPECT_EQ(store->message(uuid(2))->toolCalls.value()[0].result, result);

  // Neither pending nor stored: the write fails, the patch stays and the second event still comes.
  changes.clear();
  manager->updateToolCallResult(result, "a", uuid(9), conversation, std::nullopt);
  settle();
  EXPECT_EQ(manager->pending()->toolResultPatches(conversation).count(uuid(9)), 1u);
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::updated, Kind::updated}));
}

TEST_F(MessageManagerTest, AToolResultTheStoreRefusesStaysVisible) {
  Message assistant = message(1, 1, MessageRole::assistant);
  assistant.toolCalls = std::vector<MessageToolCall>{{.id = "a", .name = "read", .arguments = "{}"}};
  stored({assistant});
  store->container()
      ->openConnection(kivo::platform::persistence::OpenMode::readWrite)
      .execute("CREATE TRIGGER refuse BEFORE UPDATE ON ZMESSAGEMODEL BEGIN SELECT RAISE(ABORT, 'full'); END");
  const MessageToolResult result{.content = "done"};
  manager->updateToolCallResult(result, "a", uuid(1), conversation, std::nullopt);
  settle();
  EXPECT_EQ(store->message(uuid(1))->toolCalls.value()[0].result, std::nullopt);
  EXPECT_EQ(manager->message(uuid(1), conversation)->toolCalls.value()[0].result, result);
  EXPECT_EQ(manager->messages(conversation).front().toolCalls.value()[0].result, result);
  EXPECT_FALSE(await(manager->awaitDurable(conversation)));
}

TEST_F(MessageManagerTest, AReAppendOfAStoredMessageReplacesIt) {
  stored({message(1, 1, MessageRole::assistant, "draft")});
  manager->insertMessage(message(1, 1, MessageRole::assistant, "final"), conversation);
  settle();
  EXPECT_EQ(store->messageCount(conversation), 1);
  ASSERT_EQ(manager->messages(conversation).size(), 1u);
  EXPECT_EQ(manager->messages(conversation).front().content, "final");
}

// Once a history is resident, each read is the stored list with pending versions in their place
// by time and id, and every change through the manager shows in the next read, the model's included.
TEST_F(MessageManagerTest, AResidentHistoryShowsEveryChangeInTheNextRead) {
  Message call = message(4, 5, MessageRole::assistant);
  call.toolCalls = std::vector<MessageToolCall>{{.id = "a", .name = "read", .arguments = "{}"}};
  stored({message(1, 1), message(2, 3, MessageRole::assistant), call});
  ASSERT_EQ(ids(await(manager->messagesForLLM(conversation))), (std::vector<UUID>{uuid(1), uuid(2), uuid(4)}));

  holdWrites();
  manager->insertMessage(message(3, 4), conversation);
  manager->insertMessage(message(2, 3, MessageRole::assistant, "rewritten"), conversation);
  manager->insertMessage(message(5, 0.5), conversation);
  manager->updateToolCallResult(MessageToolResult{.content = "done"}, "a", uuid(4), conversation, std::nullopt);
  for (const auto& read : {manager->messages(conversation), await(manager->messagesForLLM(conversation))}) {
    EXPECT_EQ(ids(read), (std::vector<UUID>{uuid(5), uuid(1), uuid(2), uuid(3), uuid(4)}));
    EXPECT_EQ(read[2].content, "rewritten");
    EXPECT_EQ(read[4].toolCalls.value()[0].result->content, "done");
  }
  settle();
  manager->updateMessage(uuid(1), conversation, "edited");
  manager->deleteMessage(uuid(3), conversation);
  manager->insertMessage(message(6, 9), conversation);
  settle();
  const auto read = await(manager->messagesForLLM(conversation));
  EXPECT_EQ(ids(read), (std::vector<UUID>{uuid(5), uuid(1), uuid(2), uuid(4), uuid(6)}));
  EXPECT_EQ(read[1].content, "edited");
  EXPECT_EQ(read[3].toolCalls.value()[0].result->content, "done");
  MessageStore cold(directory);
  EXPECT_EQ(read, cold.messages(conversation));
  manager->deleteMessages(uuid(2), conversation);
  EXPECT_EQ(ids(manager->messages(conversation)), (std::vector<UUID>{uuid(5), uuid(1)}));
  manager->clearMessages(conversation);
  EXPECT_TRUE(await(manager->messagesForLLM(conversation)).empty());
}

// Readers share one list until the history changes, and a list once handed out never changes:
// neither the stored list itself (nothing pending) nor a merge over pending messages.
TEST_F(MessageManagerTest, ReadersShareOneHistoryUntilItChanges) {
  stored({message(1, 1), message(2, 2)});
  const auto kept = manager->sharedMessages(conversation);
  EXPECT_EQ(kept.get(), manager->sharedMessages(conversation).get());
  EXPECT_EQ(kept.get(), await(manager->sharedMessagesSnapshot(conversation)).get());

  holdWrites();
  manager->insertMessage(message(3, 3), conversation);
  const auto merged = manager->sharedMessages(conversation);
  EXPECT_EQ(ids(*merged), (std::vector<UUID>{uuid(1), uuid(2), uuid(3)}));
  EXPECT_EQ(merged.get(), await(manager->sharedMessagesSnapshot(conversation)).get());
  {
    // The stored list changes under the same pending messages: the merge is made again.
    std::lock_guard guard(store->lock);
    ASSERT_TRUE(store->updateContent(uuid(2), "direct"));
  }
  EXPECT_EQ(manager->sharedMessages(conversation)->at(1).content, "direct");
  manager->insertMessage(message(3, 3, MessageRole::user, "again"), conversation);
  EXPECT_EQ(manager->lastMessage(conversation)->content, "again");

  settle();
  manager->updateMessage(uuid(1), conversation, "edited");
  settle();
  const auto after = manager->sharedMessages(conversation);
  EXPECT_EQ(*after, MessageStore(directory).messages(conversation));
  EXPECT_EQ(after->front().content, "edited");
  EXPECT_EQ(after->back().content, "again");
  EXPECT_EQ(ids(*kept), (std::vector<UUID>{uuid(1), uuid(2)}));
  EXPECT_EQ(kept->front().content, "text");
  EXPECT_EQ(kept->back().content, "text");
  EXPECT_EQ(merged->back().content, "text");
}

// While messages wait for their writes, a read lays them over the kept list instead of copying it,
// and gives what the full merge of the stored rows, the patches and the pending versions gives.
TEST_F(MessageManagerTest, APendingReadGivesWhatTheFullMergeGives) {
  struct Case {
    const char* name;
    std::function<void()> pend;
  };
  const auto patch = [this](int n, const char* text) {
    manager->updateToolCallResult(MessageToolResult{.content = text}, "a", uuid(n), conversation, std::nullopt);
  };
  const auto removeStored = [this](int n) {
    std::lock_guard guard(store->lock);
    ASSERT_TRUE(store->deleteMessage(uuid(n)));
  };
  const std::vector<Case> cases{
      {"new newest message", [&] { manager->insertMessage(message(10, 10), conversation); }},
      {"new message between stored ones", [&] { manager->insertMessage(message(11, 2.5), conversation); }},
      {"new oldest message", [&] { manager->insertMessage(message(12, 0.5), conversation); }},
      {"replaced version", [&] { manager->insertMessage(message(2, 2, MessageRole::user, "v2"), conversation); }},
      {"replaced version at a later time",
       [&] { manager->insertMessage(message(1, 4.5, MessageRole::user, "moved"), conversation); }},
      {"tool-result patch", [&] { patch(3, "done"); }},
      {"stored message removed under a pending one",
       [&] {
         manager->insertMessage(message(10, 10), conversation);
         removeStored(4);
       }},
      {"all at once",
       [&] {
         manager->insertMessage(message(5, 5, MessageRole::user, "v2"), conversation);
         manager->insertMessage(message(11, 2.5), conversation);
         manager->insertMessage(message(2, 6, MessageRole::user, "moved"), conversation);
         manager->insertMessage(message(10, 10), conversation);
         patch(3, "done");
         removeStored(1);
       }},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    manager->clearMessages(conversation);
    Message call = message(3, 3, MessageRole::assistant);
    call.toolCalls = std::vector<MessageToolCall>{{.id = "a", .name = "read", .arguments = "{}"}};
    stored({message(1, 1), message(2, 2), call, message(4, 4), message(5, 5)});
    ASSERT_EQ(manager->messages(conversation).size(), 5u);  // the history is kept from here on

    holdWrites();
    entry.pend();
    const auto full =
        MessageManager::merged(MessageManager::applyingPatches(MessageStore(directory).messages(conversation),
                                                               manager->pending()->toolResultPatches(conversation)),
                               manager->pending()->messages(conversation));
    const auto shared = manager->sharedMessages(conversation);
    EXPECT_FALSE(shared->isPlain());
    EXPECT_EQ(*shared, full);
    EXPECT_EQ(ids(std::vector<Message>(shared->rbegin(), shared->rend())),
              ids(std::vector<Message>(full.rbegin(), full.rend())));
    for (std::size_t index = 0; index < full.size(); ++index) EXPECT_EQ(&shared->at(index), &(*shared)[index]);
    EXPECT_EQ(await(manager->messagesForLLM(conversation)), full);
    EXPECT_EQ(manager->lastMessage(conversation), full.back());
    settle();
  }
}

TEST_F(MessageManagerTest, TheQuickHistoryReadFallsBackToTheFullRead) {
  stored({message(1, 1), message(2, 2)});
  // The store's own connection keeps working on the file moved away; a new connection cannot
  // open it, so the quick read fails as it would on any error.
  const auto moved = directory.parent_path() / (directory.filename().string() + "-moved");
  std::filesystem::rename(directory, moved);
  const auto read = ids(await(manager->messagesForLLM(conversation)));
  std::filesystem::rename(moved, directory);
  EXPECT_EQ(read, (std::vector<UUID>{uuid(1), uuid(2)}));
}

TEST_F(MessageManagerTest, AwaitingDurabilityResumesAfterTheQueuedWritesAndTellsWhetherTheyWentIn) {
  struct Case {
    const char* name;
    const char* refusal;  // a trigger the store's file gets first, if any
    bool expected;
  };
  for (const auto& c :
       {Case{"written", nullptr, true}, Case{"refused",
                                             "CREATE TRIGGER refuse BEFORE INSERT ON ZMESSAGEMODEL BEGIN SELECT "
                                             "RAISE(ABORT, 'full'); END",
                                             false}}) {
    SCOPED_TRACE(c.name);
    auto connection = store->container()->openConnection(kivo::platform::persistence::OpenMode::readWrite);
    connection.execute("DROP TRIGGER IF EXISTS refuse");
    if (c.refusal) connection.execute(c.refusal);
    holdWrites();
    const UUID conversationID = UUID::random();
    manager->insertMessage(message(1, 1), conversationID);
    std::optional<bool> durable;
    std::int64_t storedWhenResumed = -1;
    auto waiter = [](std::shared_ptr<MessageManager> manager, std::shared_ptr<MessageStore> store, UUID conversationID,
                     std::optional<bool>& durable, std::int64_t& count) -> kivo::platform::async::Task<void> {
      durable = co_await manager->awaitDurable(conversationID);
      count = store->messageCount(conversationID);
    };
    auto handle = kivo::platform::async::spawn(waiter(manager, store, conversationID, durable, storedWhenResumed));
    releaseWrites();
    main.runUntilIdle();
    EXPECT_EQ(durable, c.expected);
    EXPECT_EQ(storedWhenResumed, c.expected ? 1 : 0);
    connection.execute("DROP TRIGGER IF EXISTS refuse");
  }
  // Without a store nothing is ever written; a conversation without messages has nothing to wait for.
  auto memoryOnly = std::make_shared<MessageManager>(nullptr, directory, nullptr);
  memoryOnly->insertMessage(message(1, 1), conversation);
  EXPECT_FALSE(await(memoryOnly->awaitDurable(conversation)));
  EXPECT_TRUE(await(memoryOnly->awaitDurable(otherConversation)));
}

TEST_F(MessageManagerTest, PagesMergePendingMessagesOnlyIntoTheNewestPage) {
  stored({message(1, 1), message(2, 2)});
  holdWrites();
  manager->insertMessage(message(3, 3, MessageRole::tool), conversation);
  manager->insertMessage(message(4, 4), conversation);

  EXPECT_EQ(ids(manager->messagePage(conversation, 3, std::nullopt, true)),
            (std::vector<UUID>{uuid(2), uuid(3), uuid(4)}));
  EXPECT_EQ(ids(manager->messagePage(conversation, 3, std::nullopt, false)),
            (std::vector<UUID>{uuid(1), uuid(2), uuid(4)}));
  EXPECT_EQ(ids(manager->messagePage(conversation, 5, uuid(2), true)), std::vector<UUID>{uuid(1)});
  EXPECT_TRUE(manager->messagePage(conversation, 0, std::nullopt, true).empty());
  EXPECT_TRUE(await(manager->messagePageAsync(conversation, -1, std::nullopt, true)).empty());
  EXPECT_EQ(ids(await(manager->messagePageAsync(conversation, 2, std::nullopt, true))),
            (std::vector<UUID>{uuid(3), uuid(4)}));

  EXPECT_EQ(ids(await(manager->messagesSnapshot(conversation))),
            (std::vector<UUID>{uuid(1), uuid(2), uuid(3), uuid(4)}));
  EXPECT_EQ(ids(await(manager->messagesForLLM(conversation))), (std::vector<UUID>{uuid(1), uuid(2), uuid(3), uuid(4)}));
}

TEST_F(MessageManagerTest, MoreMessagesCountsStoredMessagesOnly) {
  std::vector<Message> ten;
  for (int n = 1; n <= 10; ++n) ten.push_back(message(n, n));
  stored(ten);
  holdWrites();
  manager->insertMessage(message(11, 11), conversation);
  EXPECT_FALSE(manager->hasEarlierMessages(conversation, std::nullopt, true));
  settle();
  EXPECT_TRUE(manager->hasEarlierMessages(conversation, std::nullopt, true));
  EXPECT_TRUE(await(manager->hasEarlierMessagesAsync(conversation, uuid(2), true)));
  EXPECT_FALSE(await(manager->hasEarlierMessagesAsync(conversation, uuid(1), true)));
}

TEST_F(MessageManagerTest, TheFirstUserMessageSkipsBlankOnesAndPrefersThePendingCopy) {
  stored({message(1, 1, MessageRole::user, " \n "), message(2, 2, MessageRole::user, "stored")});
  EXPECT_EQ(await(manager->firstUserMessage(conversation))->id, uuid(2));
  holdWrites();
  manager->insertMessage(message(2, 2, MessageRole::user, "pending copy"), conversation);
  EXPECT_EQ(await(manager->firstUserMessage(conversation))->content, "pending copy");
}

TEST_F(MessageManagerTest, AStoredMessageOfAnotherConversationIsFoundById) {
  Message elsewhere = message(1, 1);
  manager->insertMessage(elsewhere, otherConversation);
  settle();
  EXPECT_EQ(manager->message(uuid(1), conversation)->conversationID, otherConversation);
}

TEST_F(MessageManagerTest, DailyTotalsCountPendingMessagesOnceAndSkipEmptyTokenCounts) {
  const Date since = Date::fromTimeIntervalSince1970(1000);
  Message before = message(1, 10);
  Message storedOne = message(2, 2000);
  storedOne.inputTokenCount = 5;
  storedOne.outputTokenCount = 7;
  stored({before, storedOne});
  holdWrites();
  Message pendingZero = message(3, 3000);
  manager->insertMessage(pendingZero, conversation);
  Message pendingCopy = storedOne;  // pending again: counted from the buffer, once
  manager->insertMessage(pendingCopy, conversation);

  auto sum = [](const DailyCounts& counts) {
    std::int64_t total = 0;
    for (const auto& [day, value] : counts) total += value;
    return total;
  };
  EXPECT_EQ(sum(manager->dailyMessageCounts(since)), 2);
  EXPECT_EQ(sum(manager->dailyTokenCounts(since)), 12);
  EXPECT_EQ(sum(await(manager->dailyTokenCountsAsync(since))), 12);
  EXPECT_TRUE(await(manager->dailyMessageCountsAsync(since, std::vector<std::string>{})).empty());
  EXPECT_EQ(sum(await(manager->dailyMessageCountsAsync(since, std::vector<std::string>{conversation.uuidString()}))),
            2);
  EXPECT_TRUE(
      await(manager->dailyMessageCountsAsync(since, std::vector<std::string>{otherConversation.uuidString()})).empty());
}

TEST_F(MessageManagerTest, TokenTotalsStopAtTheLimitInsteadOfWrapping) {
  constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
  const Date since = Date::fromTimeIntervalSince1970(1000);
  Message huge = message(1, 2000);
  huge.inputTokenCount = maximum;
  huge.outputTokenCount = 1;
  Message another = message(2, 2001);
  another.inputTokenCount = maximum - 1;
  another.outputTokenCount = 0;
  stored({huge, another});
  Message pending = message(3, 2002);
  pending.inputTokenCount = maximum;
  pending.outputTokenCount = maximum;
  holdWrites();
  manager->insertMessage(pending, conversation);

  const auto onlyDay = [](const DailyCounts& counts) {
    EXPECT_EQ(counts.size(), 1u);
    return counts.empty() ? 0 : counts.begin()->second;
  };
  EXPECT_EQ(onlyDay(manager->dailyTokenCounts(since)), maximum);
  EXPECT_EQ(onlyDay(await(manager->dailyTokenCountsAsync(since))), maximum);
  {
    std::lock_guard guard(store->lock);
    EXPECT_EQ(onlyDay(store->dailyCounts(since, true, {}, std::nullopt)), maximum);
  }
  if (auto fast = store->fastDailyCounts(since, {}, true, std::vector<std::string>{conversation.uuidString()})) {
    EXPECT_EQ(onlyDay(*fast), maximum);
  }
}

TEST(MessageManagerWriteFailure, AnInsertTheStoreRefusesIsLoggedAndTheMessageStaysPending) {
  kivo::platform::async::ScopedMainActor main;
  const auto directory = kivo::test::makeTempDirectory();
  auto store = std::make_shared<MessageStore>(directory, std::chrono::milliseconds(1));
  auto manager = std::make_shared<MessageManager>(store, directory, nullptr);
  std::vector<std::string> lines;
  auto sink = kivo::platform::log::addSink([&](const kivo::platform::log::Record& r) { lines.push_back(r.text); });

  // Another connection holds the write lock, so the store's insert fails as busy.
  auto blocker = kivo::platform::persistence::Connection::open(directory / "messages.sqlite");
  blocker.execute("BEGIN EXCLUSIVE");
  manager->insertMessage(message(1, 100), conversation);
  manager->flushPendingWrites();
  main.runUntilIdle();
  blocker.execute("ROLLBACK");

  EXPECT_EQ(manager->pending()->messages(conversation).size(), 1u);
  EXPECT_EQ(manager->messages(conversation).size(), 1u);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("插入落盘失败") != std::string::npos; }));
}
