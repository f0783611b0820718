#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "MessageTestSupport.hpp"
#include "ProviderMessage/MessageManaging.hpp"

using namespace kivo::provider_message;
using namespace message_test;

namespace {

// Implements only what the contract requires; everything else comes from its defaults. The list
// is kept in insertion order, which is what messages() answers (no sorting).
class MinimalMessageManager final : public MessageManaging {
 public:
  using MessageManaging::updateToolCallResult;

  std::vector<Message> messages(UUID) override { return stored; }
  std::optional<Message> message(UUID id, UUID) override {
    for (const auto& entry : stored) {
      if (entry.id == id) return entry;
    }
    return std::nullopt;
  }
  std::optional<Message> lastMessage(UUID) override {
    return stored.empty() ? std::nullopt : std::optional<Message>(stored.back());
  }
  std::int64_t messageCount(UUID) override { return static_cast<std::int64_t>(stored.size()); }
  void insertMessage(Message message, UUID) override { stored.push_back(std::move(message)); }
  void updateMessage(UUID, UUID, std::string) override {}
  void deleteMessage(UUID id, UUID) override {
    deleted.push_back(id);
    std::erase_if(stored, [&](const Message& entry) { return entry.id == id; });
  }
  void clearMessages(UUID) override { stored.clear(); }
  void updateToolCallResult(MessageToolResult result, std::string toolCallID, UUID, UUID,
                            std::optional<std::string> authorizationState) override {
    recordedResults.push_back({std::move(result), std::move(toolCallID), std::move(authorizationState)});
  }

  struct RecordedResult {
    MessageToolResult result;
    std::string toolCallID;
    std::optional<std::string> authorizationState;
  };
  std::vector<Message> stored;
  std::vector<UUID> deleted;
  std::vector<RecordedResult> recordedResults;
};

class MessageManagingDefaultsTest : public ::testing::Test {
 protected:
  kivo::platform::async::ScopedMainActor mainActor;
  MinimalMessageManager manager;
  UUID conversation = UUID::random();
};

}  // namespace

TEST_F(MessageManagingDefaultsTest, PagesOrderByTimeAndThenByIdText) {
  Message later = makeMessage(conversation, 20);
  Message tieA = makeMessage(conversation, 10);
  Message tieB = makeMessage(conversation, 10);
  if (tieB.id < tieA.id) std::swap(tieA, tieB);
  for (const auto& message : {later, tieB, tieA}) manager.insertMessage(message, conversation);
  const auto page = manager.messagePage(conversation, 10, std::nullopt, false);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].id, tieA.id);
  EXPECT_EQ(page[1].id, tieB.id);
  EXPECT_EQ(page[2].id, later.id);
  EXPECT_EQ(await(mainActor, manager.messagePageAsync(conversation, 1, tieB.id, false))[0].id, tieA.id);
}

TEST_F(MessageManagingDefaultsTest, TruncationDeletesOneByOneInListOrder) {
  const Message first = makeMessage(conversation, 3);
  const Message second = makeMessage(conversation, 1);
  const Message third = makeMessage(conversation, 2);
  for (const auto& message : {first, second, third}) manager.insertMessage(message, conversation);
  manager.deleteMessages(second.id, conversation);
  EXPECT_EQ(manager.deleted, (std::vector{second.id, third.id}));
  manager.deleteMessages(UUID::random(), conversation);
  EXPECT_EQ(manager.deleted.size(), 2u);
}

TEST_F(MessageManagingDefaultsTest, ReadsStatisticsAndObservationFallBackToTheContract) {
  manager.insertMessage(makeMessage(conversation, 1, MessageRole::assistant, "answer"), conversation);
  manager.insertMessage(makeMessage(conversation, 2, MessageRole::user, "prompt"), conversation);
  EXPECT_EQ(await(mainActor, manager.messagesSnapshot(conversation)).size(), 2u);
  EXPECT_EQ(await(mainActor, manager.firstUserMessage(conversation))->content, "prompt");
  EXPECT_TRUE(manager.dailyMessageCounts(Date()).empty());
  EXPECT_TRUE(await(mainActor, manager.dailyTokenCountsAsync(Date(), std::nullopt)).empty());
  EXPECT_TRUE(await(mainActor, manager.hasEarlierMessagesAsync(conversation, manager.stored[1].id, false)));

  int calls = 0;
  auto inserted = manager.addMessageInsertedObserver([&](const Message&, const UUID&) { ++calls; });
  auto changed = manager.addMessageChangeObserver([&](const MessageChange&) { ++calls; });
  EXPECT_NE(std::dynamic_pointer_cast<NoopMessageInsertedObserverHandle>(inserted), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<NoopMessageChangeObserverHandle>(changed), nullptr);
  manager.insertMessage(makeMessage(conversation, 3), conversation);
  EXPECT_EQ(calls, 0);

  manager.updateToolCallResult({.content = "r"}, "call", UUID::random(), conversation);
  ASSERT_EQ(manager.recordedResults.size(), 1u);
  EXPECT_FALSE(manager.recordedResults[0].authorizationState);
}
