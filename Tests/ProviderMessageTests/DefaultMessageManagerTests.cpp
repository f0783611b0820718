#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MessageTestSupport.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Foundation/Calendar.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"

using namespace kivo::provider_message;
using namespace message_test;

namespace {

std::vector<std::string> contents(const std::vector<Message>& messages) {
  std::vector<std::string> texts;
  for (const auto& message : messages) texts.push_back(message.content);
  return texts;
}

std::vector<MessageChange::Kind> kinds(const std::vector<MessageChange>& changes) {
  std::vector<MessageChange::Kind> result;
  for (const auto& change : changes) result.push_back(change.kind);
  return result;
}

class DefaultMessageManagerTest : public ::testing::Test {
 protected:
  Message add(double seconds, std::string content, MessageRole role = MessageRole::user) {
    Message message = makeMessage(conversation, seconds, role, std::move(content));
    manager->insertMessage(message, conversation);
    return message;
  }
  // Messages "m0"... one second apart.
  std::vector<Message> addMessages(int count, MessageRole role = MessageRole::user) {
    std::vector<Message> added;
    for (int index = 0; index < count; ++index) added.push_back(add(index, "m" + std::to_string(index), role));
    return added;
  }
  std::shared_ptr<MessageChangeObserverHandle> recordChanges() {
    return manager->addMessageChangeObserver([this](const MessageChange& change) { changes.push_back(change); });
  }

  kivo::platform::async::ScopedMainActor mainActor;
  std::shared_ptr<DefaultMessageManager> manager = std::make_shared<DefaultMessageManager>();
  UUID conversation = UUID::random();
  std::vector<MessageChange> changes;
};

}  // namespace

TEST_F(DefaultMessageManagerTest, ListsByCreationTimeKeepingAppendOrderForEqualTimes) {
  add(10, "first at 10");
  add(10, "second at 10");
  add(5, "appended last, created first");
  EXPECT_EQ(contents(manager->messages(conversation)),
            (std::vector<std::string>{"appended last, created first", "first at 10", "second at 10"}));
  EXPECT_EQ(manager->lastMessage(conversation)->content, "second at 10");
  EXPECT_EQ(manager->messageCount(conversation), 3);
  EXPECT_EQ(manager->messageCount(UUID::random()), 0);
  EXPECT_TRUE(manager->messages(UUID::random()).empty());
}

TEST_F(DefaultMessageManagerTest, PagesClampTheLimitAndStopBeforeTheAnchor) {
  const auto added = addMessages(12);
  const struct {
    std::int64_t limit;
    std::optional<UUID> anchor;
    std::vector<std::string> expected;
  } cases[] = {
      {0, std::nullopt, {"m11"}},
      {-4, std::nullopt, {"m11"}},
      {3, std::nullopt, {"m9", "m10", "m11"}},
      {3, added[5].id, {"m2", "m3", "m4"}},
      {10, added[2].id, {"m0", "m1"}},
      {5, added[0].id, {}},
      {5, UUID::random(), {}},
  };
  for (const auto& [limit, anchor, expected] : cases) {
    EXPECT_EQ(contents(manager->messagePage(conversation, limit, anchor, false)), expected) << limit;
  }
  EXPECT_EQ(manager->messagePage(conversation, 20000, std::nullopt, false).size(), 12u);
}

TEST_F(DefaultMessageManagerTest, PagesNeverReturnMoreThanTenThousand) {
  for (int index = 0; index < 10005; ++index) manager->insertMessage(makeMessage(conversation, index), conversation);
  EXPECT_EQ(manager->messagePage(conversation, 20000, std::nullopt, true).size(), 10000u);
}

TEST_F(DefaultMessageManagerTest, EarlierMessagesUseAFixedFirstPageOfTen) {
  const auto added = addMessages(10);
  EXPECT_FALSE(manager->hasEarlierMessages(conversation, std::nullopt, false));
  add(20, "eleventh");
  EXPECT_TRUE(manager->hasEarlierMessages(conversation, std::nullopt, false));
  EXPECT_TRUE(manager->hasEarlierMessages(conversation, added[1].id, false));
  EXPECT_FALSE(manager->hasEarlierMessages(conversation, added[0].id, false));
  EXPECT_FALSE(manager->hasEarlierMessages(conversation, UUID::random(), false));
}

TEST_F(DefaultMessageManagerTest, ToolMessagesAreFilteredBeforeTheAnchorIsSearched) {
  add(1, "user");
  const Message tool = add(2, "tool", MessageRole::tool);
  add(3, "answer", MessageRole::assistant);
  EXPECT_EQ(contents(manager->messagePage(conversation, 10, std::nullopt, false)),
            (std::vector<std::string>{"user", "answer"}));
  EXPECT_TRUE(manager->messagePage(conversation, 10, tool.id, false).empty());
  EXPECT_FALSE(manager->hasEarlierMessages(conversation, tool.id, false));
  EXPECT_EQ(contents(manager->messagePage(conversation, 10, tool.id, true)), (std::vector<std::string>{"user"}));
  EXPECT_TRUE(manager->hasEarlierMessages(conversation, tool.id, true));
}

TEST_F(DefaultMessageManagerTest, EventsFollowWhatChanged) {
  const auto handle = recordChanges();
  const Message kept = add(1, "kept");
  manager->updateMessage(UUID::random(), conversation, "nothing");
  manager->updateMessage(kept.id, conversation, "edited");
  manager->deleteMessage(UUID::random(), conversation);
  manager->deleteMessages(UUID::random(), conversation);
  const UUID unknown = UUID::random();
  manager->clearMessages(unknown);
  EXPECT_EQ(kinds(changes), (std::vector{MessageChange::Kind::inserted, MessageChange::Kind::updated,
                                         MessageChange::Kind::deleted, MessageChange::Kind::cleared}));
  EXPECT_EQ(changes[0], MessageChange::inserted(kept, conversation));
  EXPECT_EQ(changes[3], MessageChange::cleared(unknown));
  EXPECT_EQ(manager->messageCount(unknown), 0);
  EXPECT_EQ(manager->message(kept.id, conversation)->content, "edited");
  EXPECT_EQ(manager->messages(conversation).size(), 1u);
}

TEST_F(DefaultMessageManagerTest, TruncationRemovesTheAnchorAndWhatIsListedAfterIt) {
  const auto handle = recordChanges();
  add(1, "a");
  const Message anchor = add(3, "anchor");
  add(4, "after");
  add(2, "appended late, listed before the anchor");
  changes.clear();
  manager->deleteMessages(anchor.id, conversation);
  EXPECT_EQ(contents(manager->messages(conversation)),
            (std::vector<std::string>{"a", "appended late, listed before the anchor"}));
  EXPECT_EQ(changes, (std::vector{MessageChange::truncated(anchor.id, conversation)}));
}

TEST_F(DefaultMessageManagerTest, ToolCallResultsKeepTheAuthorizationStateUnlessOneIsGiven) {
  Message assistant = makeMessage(conversation, 1, MessageRole::assistant);
  assistant.toolCalls = std::vector<MessageToolCall>{
      {.id = "a", .name = "t", .arguments = "{}"},
      {.id = "b", .name = "t", .arguments = "{}", .authorizationState = "pendingAuthorization"}};
  manager->insertMessage(assistant, conversation);
  const auto handle = recordChanges();

  manager->updateToolCallResult({.content = "first"}, "b", assistant.id, conversation);
  auto calls = *manager->message(assistant.id, conversation)->toolCalls;
  EXPECT_EQ(calls[1].result, (MessageToolResult{.content = "first"}));
  EXPECT_EQ(calls[1].authorizationState, "pendingAuthorization");
  EXPECT_FALSE(calls[0].result);

  manager->updateToolCallResult({.content = "second"}, "b", assistant.id, conversation, "userApproved");
  calls = *manager->message(assistant.id, conversation)->toolCalls;
  EXPECT_EQ(calls[1].authorizationState, "userApproved");

  manager->updateToolCallResult({.content = "x"}, "missing", assistant.id, conversation, "userRejected");
  manager->updateToolCallResult({.content = "x"}, "a", UUID::random(), conversation);
  EXPECT_EQ(changes,
            (std::vector{MessageChange::toolResultStored(assistant.id, "b", {.content = "first"}, conversation),
                         MessageChange::toolResultStored(assistant.id, "b", {.content = "second"}, conversation)}));
}

TEST_F(DefaultMessageManagerTest, ChangeObserversHearAnInsertionBeforeInsertionObservers) {
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<MessageInsertedObserverHandle>> lateInsertion;
  std::vector<std::shared_ptr<MessageChangeObserverHandle>> lateChange;
  const auto change = manager->addMessageChangeObserver([&](const MessageChange&) {
    calls.push_back("change");
    if (lateInsertion.empty()) {
      // Registered during the change delivery: heard for this message already.
      lateInsertion.push_back(manager->addMessageInsertedObserver(
          [&](const Message& message, const UUID&) { calls.push_back("late insertion " + message.content); }));
      // Registered during the same delivery: not heard until the next event.
      lateChange.push_back(
          manager->addMessageChangeObserver([&](const MessageChange&) { calls.push_back("late change"); }));
    }
  });
  const auto insertion = manager->addMessageInsertedObserver([&](const Message& message, const UUID& id) {
    EXPECT_EQ(id, conversation);
    calls.push_back("insertion " + message.content);
  });
  add(1, "one");
  EXPECT_EQ(calls, (std::vector<std::string>{"change", "insertion one", "late insertion one"}));
  calls.clear();
  add(2, "two");
  EXPECT_EQ(calls, (std::vector<std::string>{"change", "late change", "insertion two", "late insertion two"}));
}

TEST_F(DefaultMessageManagerTest, DroppedHandlesKeepTheirObserversUntilCancelled) {
  int heard = 0;
  std::shared_ptr<MessageChangeObserverHandle> kept;
  {
    manager->addMessageChangeObserver([&](const MessageChange&) { ++heard; });  // handle dropped at once
    kept = manager->addMessageChangeObserver([&](const MessageChange&) { heard += 100; });
  }
  add(1, "one");
  EXPECT_EQ(heard, 101);
  kept->cancel();
  kept->cancel();
  add(2, "two");
  EXPECT_EQ(heard, 102);

  auto outliving = manager->addMessageInsertedObserver([](const Message&, const UUID&) {});
  manager.reset();
  outliving->cancel();  // the manager is gone: nothing to do
}

TEST_F(DefaultMessageManagerTest, DailyStatisticsGroupByCalendarDay) {
  const auto calendar = kivo::platform::foundation::Calendar::current();
  const Date now = Date::now();
  const Date today = *calendar.startOfDay(now);
  const Date yesterday = *calendar.startOfDay(now, -1);
  auto atTime = [&](Date date, std::optional<std::int64_t> input, std::optional<std::int64_t> output) {
    Message message = makeMessage(conversation, date.timeIntervalSinceReferenceDate());
    message.inputTokenCount = input;
    message.outputTokenCount = output;
    return message;
  };
  manager->insertMessage(atTime(today + 60, 10, 5), conversation);
  manager->insertMessage(atTime(today + 120, std::nullopt, std::nullopt), UUID::random());
  manager->insertMessage(atTime(yesterday + 60, 0, 0), conversation);
  manager->insertMessage(atTime(yesterday + 120, std::nullopt, 7), conversation);
  manager->insertMessage(atTime(yesterday - 60, 1000, 1000), conversation);  // before `since`

  EXPECT_EQ(manager->dailyMessageCounts(yesterday), (DailyCounts{{yesterday, 2}, {today, 2}}));
  EXPECT_EQ(manager->dailyTokenCounts(yesterday), (DailyCounts{{yesterday, 7}, {today, 15}}));
  EXPECT_EQ(await(mainActor, manager->dailyTokenCountsAsync(yesterday)), manager->dailyTokenCounts(yesterday));
  EXPECT_EQ(await(mainActor, manager->dailyMessageCountsAsync(yesterday, std::nullopt)),
            manager->dailyMessageCounts(yesterday));
  EXPECT_TRUE(
      await(mainActor, manager->dailyMessageCountsAsync(yesterday, std::vector{conversation.uuidString()})).empty());
  EXPECT_TRUE(await(mainActor, manager->dailyTokenCountsAsync(yesterday, std::vector<std::string>{})).empty());
}

TEST_F(DefaultMessageManagerTest, TokenSumsSaturateInsteadOfOverflowing) {
  Message huge = makeMessage(conversation, Date::now().timeIntervalSinceReferenceDate());
  huge.inputTokenCount = std::numeric_limits<std::int64_t>::max();
  huge.outputTokenCount = 5;
  manager->insertMessage(huge, conversation);
  manager->insertMessage(huge, conversation);
  const DailyCounts counts = manager->dailyTokenCounts(Date());
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts.begin()->second, std::numeric_limits<std::int64_t>::max());
}

TEST_F(DefaultMessageManagerTest, AsynchronousReadsAnswerLikeTheSynchronousOnes) {
  add(2, "  \n ");
  add(1, "tool", MessageRole::tool);
  add(3, " real prompt ");
  add(4, "later prompt");
  EXPECT_EQ(await(mainActor, manager->firstUserMessage(conversation))->content, " real prompt ");
  EXPECT_EQ(contents(await(mainActor, manager->messagesSnapshot(conversation))),
            contents(manager->messages(conversation)));
  EXPECT_EQ(contents(await(mainActor, manager->messagesForLLM(conversation))),
            contents(manager->messages(conversation)));
  EXPECT_EQ(contents(await(mainActor, manager->messagePageAsync(conversation, 2, std::nullopt, false))),
            (std::vector<std::string>{" real prompt ", "later prompt"}));
  EXPECT_FALSE(await(mainActor, manager->hasEarlierMessagesAsync(conversation, std::nullopt, true)));
  EXPECT_FALSE(await(mainActor, manager->firstUserMessage(UUID::random())));
}

TEST_F(DefaultMessageManagerTest, AsynchronousReadsFromAnotherExecutorRunOnTheMainActor) {
  add(1, "prompt");
  const auto worker = kivo::platform::async::SerialExecutor::make("message-test-worker");
  auto handle = kivo::platform::async::spawnOn(worker, [this]() -> kivo::platform::async::Task<std::vector<Message>> {
    EXPECT_FALSE(kivo::platform::async::MainActor::isCurrent());
    auto snapshot = co_await manager->messagesSnapshot(conversation);  // would abort off the main actor
    EXPECT_FALSE(kivo::platform::async::MainActor::isCurrent());       // resumed back on the worker
    co_return snapshot;
  });
  // The worker posts the read to the main actor whenever it gets there; drive the main actor until
  // the task has its answer.
  while (!handle.isFinished()) mainActor.runUntilIdle();
  EXPECT_EQ(contents(handle.result()), (std::vector<std::string>{"prompt"}));
}
