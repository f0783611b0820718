#include <gtest/gtest.h>

#include "MessageStoreTestSupport.hpp"
#include "PluginMessageManager/DayStartIndex.hpp"

using namespace kivo::plugin_message_manager;
using kivo::platform::foundation::Calendar;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;
using kivo::test::makeMessage;
using kivo::test::messageUUID;
using kivo::test::StoreFixture;

using kivo::test::conversation;
using kivo::test::idsOf;
using kivo::test::otherConversation;

namespace {

double localStartOfToday() { return Calendar::current().startOfDay(Date::now())->timeIntervalSince1970(); }

Message withTokens(Message message, std::optional<std::int64_t> input, std::optional<std::int64_t> output) {
  message.inputTokenCount = input;
  message.outputTokenCount = output;
  return message;
}

}  // namespace

TEST(MessageStoreFastMessagesTest, ReadsTheFixedSubsetOfFields) {
  StoreFixture fixture;
  auto full = makeMessage(messageUUID(1), conversation, 100.5, MessageRole::assistant, "answer");
  full.turnID = messageUUID(2);
  full.metadata = {{"kivo.timelineEvent", "agent-loop-retry"}, {"imageAttachments", "[1]"}, {"other", "x"}};
  full.isError = true;
  full.toolCalls = std::vector<MessageToolCall>{{"a", "read", "{}"}};
  full.inputTokenCount = 3;
  full.cacheTotalInputTokenCount = 9;
  full.stopReason = "end";
  full.renderKind = "kind";
  full.thinkingSignature = "sig";
  full.reasoningContent = "why";
  full.toolCallID = "a";
  full.providerID = "p";
  full.modelName = "m";
  full.rawResponseJSON = "{}";
  full.latencyMs = 2;
  full.httpStatusCode = 500;
  fixture.store->insert(full);

  auto expected = full;
  expected.metadata = {{"kivo.timelineEvent", "agent-loop-retry"}, {"imageAttachments", "[1]"}};
  expected.providerID.reset();
  expected.modelName.reset();
  expected.rawResponseJSON.reset();
  expected.latencyMs.reset();
  expected.httpStatusCode.reset();
  EXPECT_EQ(fixture.store->fastMessages(conversation), std::vector<Message>{expected});

  // A file the read cannot open gives no history at all rather than an empty one. The store's
  // own connection keeps working on the file moved away.
  const auto moved = fixture.directory.parent_path() / "moved";
  std::filesystem::rename(fixture.directory, moved);
  EXPECT_EQ(fixture.store->fastMessages(conversation), std::nullopt);
  EXPECT_EQ(fixture.store->messages(conversation).size(), 1u);
  std::filesystem::rename(moved, fixture.directory);
  EXPECT_EQ(fixture.store->messages(conversation).front().providerID, "p");
}

TEST(MessageStoreFastMessagesTest, SkipsUnreadableRowsAndToleratesBadJson) {
  StoreFixture fixture;
  fixture.store->insert(makeMessage(messageUUID(1), conversation, 1));
  fixture.store->insert(makeMessage(messageUUID(2), conversation, 2));
  fixture.store->insert(makeMessage(messageUUID(3), conversation, 3, MessageRole::tool));
  fixture.store->insert(makeMessage(messageUUID(4), conversation, 4));
  fixture.execute(
      "UPDATE ZMESSAGEMODEL SET ZMETADATAJSON = '{not json', ZTOOLCALLSJSON = '[{' "
      "WHERE ZID = '00000000-0000-0000-0000-000000000001';"
      "UPDATE ZMESSAGEMODEL SET ZROLE = 'Tool' WHERE ZID = '00000000-0000-0000-0000-000000000003';"
      "UPDATE ZMESSAGEMODEL SET ZID = 'nope' WHERE ZID = '00000000-0000-0000-0000-000000000004';"
      "UPDATE ZMESSAGEMODEL SET ZINPUTTOKENCOUNT = 3000000000 WHERE ZID = '00000000-0000-0000-0000-000000000002';");
  const auto messages = fixture.store->fastMessages(conversation).value();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].metadata.empty());
  EXPECT_EQ(messages[0].toolCalls, std::nullopt);
  EXPECT_EQ(messages[1].toolCalls, std::nullopt);      // "null"
  EXPECT_EQ(messages[1].inputTokenCount, 3000000000);  // the stored count, not its low 32 bits
  EXPECT_TRUE(fixture.store->fastMessages(messageUUID(901)).value().empty());
}

TEST(MessageStoreDailyCountsTest, FastAndFrameworkPathsAgree) {
  StoreFixture fixture;
  auto& store = *fixture.store;
  const double today = localStartOfToday() + 60;
  const auto yesterday = Calendar::current().startOfDay(Date::now(), -1)->timeIntervalSince1970() + 60;
  store.insert(withTokens(makeMessage(messageUUID(1), conversation, today, MessageRole::assistant), 10, 5));
  store.insert(withTokens(makeMessage(messageUUID(2), conversation, today), std::nullopt, std::nullopt));
  store.insert(withTokens(makeMessage(messageUUID(3), conversation, today, MessageRole::tool), 0, 0));
  store.insert(withTokens(makeMessage(messageUUID(4), messageUUID(901), yesterday), 3000000000, 1));
  store.insert(makeMessage(messageUUID(5), conversation, 1000));  // before the start
  const auto since = Date::fromTimeIntervalSince1970(yesterday - 3600);
  const auto todayKey = *Calendar::current().startOfDay(Date::fromTimeIntervalSince1970(today));
  const auto yesterdayKey = *Calendar::current().startOfDay(Date::fromTimeIntervalSince1970(yesterday));

  struct Case {
    bool countTokens;
    std::set<std::string> excluded;
    std::optional<std::vector<std::string>> conversations;
    DailyCountMap expected;
  };
  const std::string first = conversation.uuidString();
  const std::string second = messageUUID(901).uuidString();
  const std::vector<Case> cases{
      {false, {}, std::nullopt, {{todayKey, 3}, {yesterdayKey, 1}}},
      {true, {}, std::nullopt, {{todayKey, 15}, {yesterdayKey, 3000000001}}},
      {false, {messageUUID(1).uuidString()}, std::vector<std::string>{first}, {{todayKey, 2}}},
      {true, {}, std::vector<std::string>{second}, {{yesterdayKey, 3000000001}}},
      {false, {}, std::vector<std::string>{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.fastDailyCounts(since, c.excluded, c.countTokens, c.conversations), c.expected);
    std::optional<std::set<std::string>> set;
    if (c.conversations) set.emplace(c.conversations->begin(), c.conversations->end());
    std::lock_guard guard(store.lock);
    EXPECT_EQ(store.dailyCounts(since, c.countTokens, c.excluded, set), c.expected);
  }
}

TEST(MessageStoreDailyCountsTest, BatchesConversationsAndBoundsExcludedIds) {
  StoreFixture fixture;
  auto& store = *fixture.store;
  const double today = localStartOfToday() + 60;
  std::vector<std::string> conversations;
  std::vector<Message> messages;
  for (int n = 1; n <= 450; ++n) {
    conversations.push_back(messageUUID(1000 + n).uuidString());
    messages.push_back(makeMessage(messageUUID(n), messageUUID(1000 + n), today));
  }
  {
    std::lock_guard guard(store.lock);
    store.importMessages(messages, {});
  }
  const auto since = Date::fromTimeIntervalSince1970(today - 3600);
  const auto day = *Calendar::current().startOfDay(Date::fromTimeIntervalSince1970(today));
  EXPECT_EQ(store.fastDailyCounts(since, {}, false, conversations), (DailyCountMap{{day, 450}}));

  std::set<std::string> excluded;
  for (int n = 1; n <= 500; ++n) excluded.insert(messageUUID(n).uuidString());
  EXPECT_EQ(store.fastDailyCounts(since, excluded, false, std::nullopt), (DailyCountMap{}));
  excluded.insert(messageUUID(501).uuidString());
  EXPECT_EQ(store.fastDailyCounts(since, excluded, false, std::nullopt), std::nullopt);
  std::lock_guard guard(store.lock);
  EXPECT_EQ(store.dailyCounts(since, false, excluded, std::nullopt), (DailyCountMap{}));
}

TEST(DayStartIndexTest, BucketsByCalendarDayAndCachesEachDayOnce) {
  DayStartIndex index{Calendar::fixedOffset(3600), {}, {}};
  // Local midnight of 2024-01-02 in UTC+1 is 2024-01-01T23:00:00Z.
  const double midnight = 1704150000;
  EXPECT_EQ(index.dayStart(midnight - 1), midnight - 86400);
  EXPECT_EQ(index.dayStart(midnight + 1), midnight);
  EXPECT_EQ(index.dayStart(midnight), midnight);
  EXPECT_EQ(index.dayStart(midnight + 86399), midnight);
  EXPECT_EQ(index.dayStart(midnight - 86400 * 5 + 7), midnight - 86400 * 5);
  EXPECT_EQ(index.starts, (std::vector<double>{midnight - 86400 * 5, midnight - 86400, midnight}));
  EXPECT_EQ(index.ends, (std::vector<double>{midnight - 86400 * 4, midnight, midnight + 86400}));
}
