#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"

namespace {

using kivo::kit_llm::LLMResponse;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using namespace kivo::provider_llm_context;

using Count = std::optional<std::int64_t>;

LLMAuxiliaryUsageEntry entry(LLMAuxiliaryPurpose purpose, Count input = std::nullopt, Count output = std::nullopt,
                             bool estimated = false) {
  LLMAuxiliaryUsageEntry made;
  made.id = UUID::random();
  made.conversationID = UUID::random();
  made.purpose = purpose;
  made.inputTokenCount = input;
  made.outputTokenCount = output;
  made.isEstimated = estimated;
  return made;
}

LLMAuxiliaryUsageEntry clearing(std::int64_t cleared, bool avoided) {
  auto made = entry(LLMAuxiliaryPurpose::microcompaction);
  made.clearedTokenCount = cleared;
  made.avoidedCompaction = avoided;
  return made;
}

TEST(LLMAuxiliaryOverheadTest, GroupsEntriesIntoOneRowPerPurpose) {
  using P = LLMAuxiliaryPurpose;
  const struct {
    const char* name;
    std::vector<LLMAuxiliaryUsageEntry> entries;
    std::vector<LLMAuxiliaryOverhead> rows;
  } cases[] = {
      {"nothing", {}, {}},
      {"rows in purpose order",
       {clearing(10, false), entry(P::title, 5, 5), entry(P::compaction, 1, 2)},
       {{P::compaction, 1, 3, false, false, std::nullopt, 0},
        {P::title, 1, 10, false, false, std::nullopt, 0},
        {P::microcompaction, 1, std::nullopt, false, false, 10, 0}}},
      {"a title without counts", {entry(P::title)}, {{P::title, 1, std::nullopt, false, true, std::nullopt, 0}}},
      {"reported and estimated compactions",
       {entry(P::compaction, 1200, 300), entry(P::compaction, 800, std::nullopt, true)},
       {{P::compaction, 2, 2300, true, false, std::nullopt, 0}}},
      {"an estimate without counts is unavailable, not estimated",
       {entry(P::compaction, 100, 1), entry(P::compaction, std::nullopt, std::nullopt, true)},
       {{P::compaction, 2, 101, false, true, std::nullopt, 0}}},
      {"clearings",
       {clearing(500, true), clearing(300, false)},
       {{P::microcompaction, 2, std::nullopt, false, false, 800, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(LLMAuxiliaryOverhead::summaries(c.entries), c.rows) << c.name;
}

TEST(LLMAuxiliaryUsageEntryTest, TakesTheProvidersCountsElseTheEstimates) {
  const struct {
    const char* name;
    Count reportedInput, reportedOutput, input, output;
    bool estimated;
  } cases[] = {
      {"both reported", 100, 20, 100, 20, false},
      {"input only", 100, std::nullopt, 100, std::nullopt, false},
      {"output only", std::nullopt, 20, std::nullopt, 20, false},
      {"nothing reported", std::nullopt, std::nullopt, 7, 8, true},
  };
  const auto conversation = UUID::random();
  const auto source = UUID::random();
  const auto date = Date::fromTimeIntervalSinceReferenceDate(42);
  for (const auto& c : cases) {
    LLMResponse response;
    response.inputTokenCount = c.reportedInput;
    response.outputTokenCount = c.reportedOutput;
    response.cachedInputTokenCount = 3;
    response.cacheTotalInputTokenCount = 103;
    const auto made = LLMAuxiliaryUsageEntry::fromResponse(response, LLMAuxiliaryPurpose::title, conversation, "p", "m",
                                                           source, 7, 8, date);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(made.inputTokenCount, c.input);
    EXPECT_EQ(made.outputTokenCount, c.output);
    EXPECT_EQ(made.isEstimated, c.estimated);
    EXPECT_EQ(made.cachedInputTokenCount, 3);
    EXPECT_EQ(made.cacheWriteInputTokenCount, std::nullopt);
    EXPECT_EQ(made.cacheTotalInputTokenCount, 103);
    EXPECT_EQ(made.conversationID, conversation);
    EXPECT_EQ(made.sourceLastMessageID, source);
    EXPECT_EQ(made.date, date);
    EXPECT_FALSE(made.clearedTokenCount);
    EXPECT_FALSE(made.avoidedCompaction);
  }

  const auto estimatedNothing =
      LLMAuxiliaryUsageEntry::fromResponse(LLMResponse{}, LLMAuxiliaryPurpose::compaction, conversation, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, date);
  EXPECT_TRUE(estimatedNothing.isEstimated);
  EXPECT_FALSE(estimatedNothing.totalTokenCount());

  auto twin = estimatedNothing;
  twin.id = UUID::random();
  EXPECT_NE(twin, estimatedNothing);
  EXPECT_EQ(auxiliaryPurposeFromString("microcompaction"), LLMAuxiliaryPurpose::microcompaction);
  EXPECT_EQ(auxiliaryPurposeFromString("summary"), std::nullopt);
}

}  // namespace
