/*
 * Drives a ToolResultClearingRecorder and reads back what it wrote through the
 * AuxiliaryUsageLedger it was given. The fixture ties the two together: record() builds a request
 * and hands it to the recorder, and entries() asks the ledger about the same conversation. Both
 * give coroutine tasks, so await() runs them to their end on the fixture's main actor before a
 * test looks at the outcome. The tests expect a cleared history to be counted once, told apart by
 * its newest message id.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LLMContextFitting/ToolResultClearingRecorder.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderLLMContext/AuxiliaryUsageLedger.hpp"

namespace {

using kivo::kit_llm::LLMModelID;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using namespace kivo::provider_llm_context;
using kivo::llm_context_fitting::ToolResultClearingRecorder;

// mainActor is declared first and therefore destroyed last, so it outlives the ledger and the
// recorder.
class ToolResultClearingRecorderTest : public ::testing::Test {
 protected:
  ScopedMainActor mainActor;
  UUID conversation = UUID::random();
  std::shared_ptr<AuxiliaryUsageLedger> ledger = std::make_shared<AuxiliaryUsageLedger>(nullptr);
  std::shared_ptr<ToolResultClearingRecorder> recorder = std::make_shared<ToolResultClearingRecorder>(ledger);
  Date now = Date::fromTimeIntervalSinceReferenceDate(800'000'000);

  template <class T>
  T await(Task<T> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    mainActor.runUntilIdle();
    // EXPECT rather than ASSERT, because GoogleTest's fatal checks compile only in functions
    // returning void.
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }

  LLMContextPreparationRequest request(LLMContextPreparationMode mode,
                                       std::optional<LLMModelID> model = LLMModelID::make("anthropic", "opus")) const {
    return LLMContextPreparationRequest(conversation, model, "fallback-provider", "fallback-model",
                                        LLMContextBudget(200000, 0, 0.5), mode);
  }

  // The default estimates lie on either side of the 24000 threshold passed here, so a plain call
  // stands for a compaction avoided by clearing 30000 - 20000 = 10000 tokens.
  void record(LLMContextPreparationMode mode, UUID newest, std::int64_t before = 30000, std::int64_t after = 20000) {
    await(recorder->recordToolResultClearing(request(mode), newest, before, after, 24000, now));
  }

  std::vector<LLMAuxiliaryUsageEntry> entries() { return await(ledger->entries(conversation)); }
};

TEST_F(ToolResultClearingRecorderTest, RecordsOneEntryPerNewestMessageOfASentRequest) {
  const auto newest = UUID::random();
  // A prewarm request must leave no entry and must not mark the message as recorded either, or the
  // beforeSend call with the same id would be skipped.
  record(LLMContextPreparationMode::prewarm, newest);
  EXPECT_TRUE(entries().empty());

  record(LLMContextPreparationMode::beforeSend, newest);
  auto recorded = entries();
  // Fatal, since front() on an empty vector is undefined.
  ASSERT_EQ(recorded.size(), 1u);
  const auto& entry = recorded.front();
  EXPECT_EQ(entry.conversationID, conversation);
  EXPECT_EQ(entry.purpose, LLMAuxiliaryPurpose::microcompaction);
  EXPECT_EQ(entry.providerID, "anthropic");
  EXPECT_EQ(entry.modelName, "opus");
  EXPECT_FALSE(entry.inputTokenCount || entry.outputTokenCount || entry.cachedInputTokenCount ||
               entry.cacheWriteInputTokenCount || entry.cacheTotalInputTokenCount);
  EXPECT_FALSE(entry.isEstimated);
  EXPECT_EQ(entry.date, now);
  EXPECT_EQ(entry.sourceLastMessageID, newest);
  EXPECT_EQ(entry.clearedTokenCount, 10000);
  EXPECT_TRUE(entry.avoidedCompaction);

  // The same history again records nothing; a new message, or a forgotten conversation, does.
  record(LLMContextPreparationMode::emergency, newest);
  EXPECT_EQ(entries().size(), 1u);
  record(LLMContextPreparationMode::emergency, UUID::random());
  EXPECT_EQ(entries().size(), 2u);
  // Forgetting and resetting drop what the recorder remembers, not what the ledger holds: the
  // counts go on to 3 and 4 instead of starting again.
  recorder->forgetConversation(conversation);
  record(LLMContextPreparationMode::beforeSend, newest);
  EXPECT_EQ(entries().size(), 3u);
  recorder->reset();
  record(LLMContextPreparationMode::beforeSend, newest);
  EXPECT_EQ(entries().size(), 4u);
}

TEST_F(ToolResultClearingRecorderTest, SavingsAndAvoidedCompactionFollowTheTwoEstimates) {
  // Cleared tokens are before minus after, held between 0 and INT64_MAX: 100 -> 200 gives 0, and
  // INT64_MAX -> INT64_MIN, whose true difference does not fit, gives INT64_MAX. Compaction counts
  // as avoided when before is at least 24000 and after is below it.
  const struct {
    std::int64_t before;
    std::int64_t after;
    std::int64_t cleared;
    bool avoided;
  } cases[] = {
      {24000, 23999, 1, true},
      {30000, 24000, 6000, false},   // still at the threshold
      {23999, 10000, 13999, false},  // was already below it
      {100, 200, 0, false},
      {INT64_MAX, INT64_MIN, INT64_MAX, true},
      {INT64_MIN, INT64_MAX, 0, false},
  };
  // A fresh message id per case, because a repeated one would be recorded once.
  for (const auto& c : cases) record(LLMContextPreparationMode::beforeSend, UUID::random(), c.before, c.after);
  const auto recorded = entries();
  // The number is checked here because the search below only asks for some matching entry, and two
  // cases share the figures 0 and false.
  ASSERT_EQ(recorded.size(), std::size(cases));
  // Entries of equal dates come in id order; find each by its figures instead.
  for (const auto& c : cases) {
    const bool found = std::any_of(recorded.begin(), recorded.end(), [&](const auto& entry) {
      return entry.clearedTokenCount == c.cleared && entry.avoidedCompaction == c.avoided;
    });
    EXPECT_TRUE(found) << c.before << " -> " << c.after;
  }
}

TEST_F(ToolResultClearingRecorderTest, TakesTheFallbackModelWithoutAModelIdAndWritesNothingWithoutALedger) {
  // Calls the recorder directly, since record() has no way to leave out the model id.
  await(recorder->recordToolResultClearing(request(LLMContextPreparationMode::beforeSend, std::nullopt), UUID::random(),
                                           300, 100, 24000, now));
  // The request makes its model id from the fallbacks.
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries().front().providerID, "fallback-provider");
  EXPECT_EQ(entries().front().modelName, "fallback-model");

  auto alone = std::make_shared<ToolResultClearingRecorder>(nullptr);
  await(alone->recordToolResultClearing(request(LLMContextPreparationMode::beforeSend), UUID::random(), 300, 100, 24000,
                                        now));
  // Still the one entry from the first call; the recorder without a ledger has to finish its task
  // all the same, which await() checks.
  EXPECT_EQ(entries().size(), 1u);
}

}  // namespace
