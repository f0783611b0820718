/*
 * Checks the figures behind the context button: token counts in thousands, the usage history
 * rebuilt from a conversation's messages, and the loaders that publish results to observers. Free
 * helpers build messages with known estimates and compaction rows with chosen metadata, so
 * expected counts can be worked out by hand. The fixture joins the managers, a provider and a
 * ContextToolbarData on one manual main actor. Its tests insert messages, select a conversation
 * and then run a load for that same conversation, because a result for any other one is dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "LLMContextStores/CompressionBlockStore.hpp"
#include "LLMContextStores/ContextSummaryStore.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginLLMContext/ContextToolbarData.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMContext/AuxiliaryUsageLedger.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_llm_context::ContextToolbarData;
using kivo::plugin_llm_context::ContextUsageCompactionMarker;
using kivo::plugin_llm_context::ContextUsageHistory;
using kivo::plugin_llm_context::ContextUsageSample;
using kivo::plugin_llm_context::kiloTokenCount;
using kivo::plugin_llm_context::LLMContextProvider;
using kivo::provider_llm_context::LLMAuxiliaryUsageEntry;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageTimelineEvent;
using Reason = MessageTimelineEvent::ContextCompactionReason;

// Each started thousand counts as a whole one, so 1001 gives 2K. No larger unit takes over, so a
// million stays 1000K, and a negative count is shown as 0K.
TEST(ContextTokenCountTexts, KiloRoundsUp) {
  const struct {
    std::int64_t tokens;
    const char* kilo;
  } cases[] = {
      {-5, "0K"},     {0, "0K"},          {1, "1K"},          {999, "1K"},         {1000, "1K"},
      {1001, "2K"},   {1999, "2K"},       {12345, "13K"},     {999999, "1000K"},   {1000000, "1000K"},
      {1000001, "1001K"}, {1048576, "1049K"}, {1500000, "1500K"}, {2000000, "2000K"},
  };
  for (const auto& c : cases) EXPECT_EQ(kiloTokenCount(c.tokens), c.kilo) << c.tokens;
  // Adding 999 before the division would overflow here. The quotient 9223372036854775 has a
  // remainder of 807, which must still lift it by one.
  EXPECT_EQ(kiloTokenCount(std::numeric_limits<std::int64_t>::max()), "9223372036854776K");
}

// A message whose local estimate is exactly `estimate` tokens (12 plus a third of the text).
Message message(MessageRole role, std::int64_t estimate, double at, std::optional<std::int64_t> reported = {}) {
  // Inverts the estimate: 40 tokens need (40 - 12) * 3 = 84 characters. `estimate` must be at
  // least 12, since a negative length cast to size_t becomes huge.
  return Message{.id = UUID::random(),
                 .role = role,
                 .content = std::string(static_cast<std::size_t>((estimate - 12) * 3), 'x'),
                 .createdAt = Date::fromTimeIntervalSinceReferenceDate(at),
                 .inputTokenCount = reported};
}

// `compacted` is text because metadata holds strings, which lets a test pass an unreadable number;
// std::nullopt leaves the key out. With `actual` false the row is a preview, which gives neither a
// marker nor a reset.
Message compaction(double at, bool actual, std::optional<std::string> compacted, std::string reason = "hard-threshold") {
  Message row{.id = UUID::random(), .role = MessageRole::system, .content = "compacted",
              .createdAt = Date::fromTimeIntervalSinceReferenceDate(at)};
  row.metadata[std::string(MessageTimelineEvent::metadataKey)] = std::string(MessageTimelineEvent::contextCompaction);
  if (actual) row.metadata[std::string(MessageTimelineEvent::actualContextCompactionKey)] = "true";
  row.metadata[std::string(MessageTimelineEvent::contextCompactionReasonKey)] = reason;
  if (compacted) row.metadata[std::string(MessageTimelineEvent::contextCompactionCompactedEstimateKey)] = *compacted;
  return row;
}

std::vector<std::int64_t> tokens(const ContextUsageHistory& history) {
  std::vector<std::int64_t> result;
  for (const auto& sample : history.samples) result.push_back(sample.tokens);
  return result;
}

TEST(ContextUsageHistoryTests, ReportedAndEstimatedSamplesWithACompactionResettingTheEstimate) {
  std::vector<Message> messages = {
      message(MessageRole::user, 40, 1),
      message(MessageRole::assistant, 60, 2, 1200),
      message(MessageRole::user, 30, 3),
      message(MessageRole::assistant, 50, 4),
      compaction(5, true, "500"),
      message(MessageRole::tool, 20, 6),
      message(MessageRole::assistant, 45, 7),
  };
  // Built before the shuffle, because the indices refer to the written order. The reply at 4
  // reports nothing and gets the sum of what precedes it, 40 + 60 + 30 = 130, without its own 50;
  // the reported 1200 does not enter that sum. The compaction then replaces the running total with
  // 500, and the tool message lifts it to 520 for the last reply.
  const auto expected = ContextUsageHistory{
      .samples = {{messages[1].id, 0, messages[1].createdAt, 1200, false},
                  {messages[3].id, 1, messages[3].createdAt, 130, true},
                  {messages[6].id, 2, messages[6].createdAt, 520, true}},
      .compactionMarkers = {{messages[4].id, messages[4].createdAt, 1, Reason::hardThreshold}}};

  // Any input order gives the same history, equal to itself when rebuilt.
  std::mt19937 random(7);
  // fromMessages has to order the rows by createdAt itself, which differs for each row here.
  for (int round = 0; round < 4; ++round) {
    std::shuffle(messages.begin(), messages.end(), random);
    EXPECT_EQ(ContextUsageHistory::fromMessages(messages), expected);
  }
}

TEST(ContextUsageHistoryTests, RowsThatAreNotDialogueAndUnreadableEstimatesLeaveTheRunningEstimateAlone) {
  Message retry = message(MessageRole::system, 100, 2);
  retry.metadata[std::string(MessageTimelineEvent::metadataKey)] = "agent-loop-retry";
  const auto history = ContextUsageHistory::fromMessages({
      message(MessageRole::assistant, 50, 1, 0),  // first reply, nothing before it, 0 counts as unreported
      retry,
      message(MessageRole::error, 100, 3),
      message(MessageRole::status, 100, 4),
      compaction(5, true, "1.5K", "emergency"),  // unreadable estimate
      compaction(6, false, "9000"),               // a preview: no marker, no reset
      compaction(7, true, std::nullopt, "bogus"),
      message(MessageRole::assistant, 20, 8, -3),
  });
  // Only the first reply's 50 tokens are in the running estimate when the last reply arrives,
  // whose -3 counts as unreported. Counting the retry, error or status row would add 100 apiece,
  // and applying the preview would give 9000.
  EXPECT_EQ(tokens(history), (std::vector<std::int64_t>{50}));
  ASSERT_EQ(history.compactionMarkers.size(), 2u);
  // An index of -1 says that no sample precedes the marker: the first reply gave none, as its
  // estimate was 0. A reason matching no known name becomes legacy.
  EXPECT_EQ(history.compactionMarkers[0].afterSampleIndex, -1);
  EXPECT_EQ(history.compactionMarkers[0].reason, Reason::emergency);
  EXPECT_EQ(history.compactionMarkers[1].afterSampleIndex, -1);
  EXPECT_EQ(history.compactionMarkers[1].reason, Reason::legacy);
  EXPECT_TRUE(history.samples[0].isEstimated);

  // A compacted estimate of 0 suppresses estimated samples until later messages lift it.
  const auto lifted = ContextUsageHistory::fromMessages({
      message(MessageRole::user, 40, 1),
      compaction(2, true, "0"),
      message(MessageRole::assistant, 30, 3),
      message(MessageRole::assistant, 30, 4),
  });
  // The reply at 3 sees an estimate of 0 and gives no sample, but adds its own 30, which the reply
  // at 4 shows. Without the reset the two would give 40 and 70. The index counts samples, not
  // replies.
  EXPECT_EQ(tokens(lifted), (std::vector<std::int64_t>{30}));
  EXPECT_EQ(lifted.samples[0].index, 0);
  EXPECT_EQ(ContextUsageHistory::fromMessages({}), ContextUsageHistory::empty());
}

// mainActor is the first member, so it is built before and destroyed after the objects whose work
// it runs. changeCount counts announcements rather than loads, so comparing it around a reload
// tells whether anything was published.
class ContextToolbarDataTests : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = kivo::test::makeTempDirectory("context-toolbar-data");
    conversationID = conversations->createConversation("c", std::nullopt, std::nullopt, std::nullopt);
    other = conversations->createConversation("d", std::nullopt, std::nullopt, std::nullopt);
    ledger = std::make_shared<kivo::provider_llm_context::AuxiliaryUsageLedger>(nullptr);
    provider = LLMContextProvider::make(messages, conversations, llm,
                                        kivo::llm_context_stores::ContextSummaryStore::open(directory),
                                        kivo::llm_context_stores::CompressionBlockStore::open(directory), ledger);
    data = std::make_shared<ContextToolbarData>(provider, messages);
    changes = data->observeWillChange([this] { ++changeCount; });
  }

  void insert(Message message, UUID conversation) {
    message.conversationID = conversation;
    messages->insertMessage(message, conversation);
  }

  // Drives a task to its end on the manual actor, where queued work waits until the queue is
  // drained. ASSERT_TRUE leaves only this helper, so after a stuck task the calling test goes on
  // with the failure recorded.
  void run(Task<void> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    mainActor.runUntilIdle();
    ASSERT_TRUE(handle.isFinished());
  }

  ScopedMainActor mainActor;
  std::filesystem::path directory;
  std::shared_ptr<kivo::provider_message::DefaultMessageManager> messages =
      std::make_shared<kivo::provider_message::DefaultMessageManager>();
  std::shared_ptr<kivo::provider_conversation::DefaultConversationManager> conversations =
      std::make_shared<kivo::provider_conversation::DefaultConversationManager>();
  std::shared_ptr<kivo::provider_llm_manager::DefaultLLMManager> llm =
      std::make_shared<kivo::provider_llm_manager::DefaultLLMManager>();
  std::shared_ptr<kivo::provider_llm_context::AuxiliaryUsageLedger> ledger;
  std::shared_ptr<LLMContextProvider> provider;
  std::shared_ptr<ContextToolbarData> data;
  std::shared_ptr<kivo::platform::observation::ObservationHandle> changes;
  int changeCount = 0;
  UUID conversationID;
  UUID other;
};

TEST_F(ContextToolbarDataTests, EventsAreTheActualCompactionsNewestFirstAndAReloadOfTheSameAnnouncesNothing) {
  auto older = compaction(10, true, "100");
  auto sameTimeA = compaction(20, true, "100");
  auto sameTimeB = compaction(20, true, "100");
  insert(message(MessageRole::user, 40, 1), conversationID);
  insert(older, conversationID);
  // A preview newer than the three actual compactions; it would lead the list if it were not
  // filtered out.
  insert(compaction(30, false, "100"), conversationID);
  insert(sameTimeA, conversationID);
  insert(sameTimeB, conversationID);
  insert(message(MessageRole::assistant, 40, 40, 900), conversationID);
  data->setSelectedConversationID(conversationID);

  run(data->loadEvents(conversationID));
  ASSERT_EQ(data->events().size(), 3u);
  // Equal times are ordered by id, the greater first, so the order does not hang on insertion.
  // std::minmax returns references, valid here because both ids belong to named messages.
  const auto& [first, second] = std::minmax(sameTimeA.id, sameTimeB.id);
  EXPECT_EQ(data->events()[0].id, second);
  EXPECT_EQ(data->events()[1].id, first);
  EXPECT_EQ(data->events()[2].id, older.id);

  run(data->loadHistory(conversationID));
  EXPECT_EQ(data->history().samples.size(), 1u);
  EXPECT_EQ(data->history().compactionMarkers.size(), 3u);

  const int before = changeCount;
  run(data->loadEvents(conversationID));
  run(data->loadHistory(conversationID));
  data->setSelectedConversationID(conversationID);
  EXPECT_EQ(changeCount, before);
}

TEST_F(ContextToolbarDataTests, ALoadForAConversationNoLongerFollowedOrOfACancelledTaskWritesNothing) {
  insert(compaction(10, true, "100"), conversationID);
  insert(message(MessageRole::assistant, 40, 11, 900), conversationID);
  run(ledger->record(LLMAuxiliaryUsageEntry{.id = UUID::random(), .conversationID = conversationID}));
  data->setSelectedConversationID(conversationID);

  // The loads start behind this job; by the time their results arrive the button follows another
  // conversation.
  auto events = kivo::platform::async::spawn(data->loadEvents(conversationID));
  auto history = kivo::platform::async::spawn(data->loadHistory(conversationID));
  auto entries = kivo::platform::async::spawn(data->loadAuxiliaryEntries(conversationID));
  // Changing the selection before the queue runs makes all three results stale, so each loader has
  // to compare its conversation with the selection before it writes.
  data->setSelectedConversationID(other);
  mainActor.runUntilIdle();
  EXPECT_TRUE(data->events().empty());
  EXPECT_EQ(data->history(), ContextUsageHistory::empty());
  EXPECT_TRUE(data->auxiliaryEntries().empty());

  data->setSelectedConversationID(conversationID);
  // The conversation is selected again, so only the cancellation can keep this result out.
  auto cancelled = kivo::platform::async::spawn(data->loadEvents(conversationID));
  cancelled.cancel();
  mainActor.runUntilIdle();
  EXPECT_TRUE(data->events().empty());

  // The same loads, undisturbed, find one event and one entry: the empty results above came from
  // dropped writes, not from missing data.
  run(data->loadEvents(conversationID));
  run(data->loadAuxiliaryEntries(conversationID));
  EXPECT_EQ(data->events().size(), 1u);
  EXPECT_EQ(data->auxiliaryEntries().size(), 1u);

  // With nothing selected the loaders write their empty values; the earlier figures stay until then.
  data->setSelectedConversationID(std::nullopt);
  EXPECT_EQ(data->events().size(), 1u);
  run(data->loadEvents(std::nullopt));
  run(data->loadHistory(std::nullopt));
  run(data->loadAuxiliaryEntries(std::nullopt));
  EXPECT_TRUE(data->events().empty());
  EXPECT_EQ(data->history(), ContextUsageHistory::empty());
  EXPECT_TRUE(data->auxiliaryEntries().empty());
}

TEST_F(ContextToolbarDataTests, WithoutALedgerTheBackgroundEntriesAreEmptyAndTheUsageCarriesTheConversationsEstimate) {
  auto bare = LLMContextProvider::make(messages, conversations, llm,
                                       kivo::llm_context_stores::ContextSummaryStore::open(directory),
                                       kivo::llm_context_stores::CompressionBlockStore::open(directory), nullptr);
  ContextToolbarData withoutLedger(bare, messages);
  withoutLedger.setSelectedConversationID(conversationID);
  run(withoutLedger.loadAuxiliaryEntries(conversationID));
  EXPECT_TRUE(withoutLedger.auxiliaryEntries().empty());

  const auto named = conversations->createConversation("e", std::nullopt, "vendor", "main");
  insert(message(MessageRole::user, 400, 1), named);
  data->setSelectedConversationID(named);
  run(data->refreshUsage(named));
  ASSERT_TRUE(data->usage());
  // A lower bound, since the input may hold more than this one message of 400 tokens. value_or(0)
  // turns a missing estimate into a failure.
  EXPECT_GE(data->usage()->estimatedInputTokens.value_or(0), 400);
}

}  // namespace
