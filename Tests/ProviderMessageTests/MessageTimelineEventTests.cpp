#include <gtest/gtest.h>

#include <string>

#include "MessageTestSupport.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"

using namespace kivo::provider_message;
using namespace message_test;
using Event = MessageTimelineEvent;

namespace {

Message row(std::optional<std::string> renderKind, MessageMetadata metadata) {
  Message message = makeMessage(UUID::random(), 1, MessageRole::system);
  message.renderKind = std::move(renderKind);
  message.metadata = std::move(metadata);
  return message;
}

Message withMetadata(MessageMetadata metadata) { return row(std::nullopt, std::move(metadata)); }

}  // namespace

TEST(MessageTimelineEventTest, KindsAreRecognisedByRenderKindOrByMetadataKind) {
  EXPECT_TRUE(Event::isFinder(row("finder-card", {})));
  EXPECT_TRUE(Event::isFinder(withMetadata({{"kivo.timelineEvent", "finder"}})));
  EXPECT_FALSE(Event::isFinder(withMetadata({{"kivo.timelineEvent", "finder-card"}})));
  EXPECT_FALSE(Event::isFinder(row("Finder-Card", {})));

  const struct {
    bool (*predicate)(const Message&);
    std::string_view kind;
    std::string_view renderKind;
  } kinds[] = {
      {Event::isContextCompaction, Event::contextCompaction, Event::contextCompactionRenderKind},
      {Event::isAgentLoopRetry, Event::agentLoopRetry, Event::agentLoopRetryRenderKind},
      {Event::isGoalTaskContinuation, Event::goalTaskContinuation, Event::goalTaskContinuationRenderKind},
      {Event::isAppStoreSubmission, Event::appStoreSubmission, Event::appStoreSubmissionRenderKind},
      {Event::isModelSwitched, Event::modelSwitched, Event::modelSwitchedRenderKind},
      {Event::isReasoningEffortChanged, Event::reasoningEffortChanged, Event::reasoningEffortChangedRenderKind},
      {Event::isFinder, Event::finder, Event::finderRenderKind},
      {Event::isHTMLCanvas, Event::htmlCanvas, Event::htmlCanvasRenderKind},
      {Event::isDiskSpeed, Event::diskSpeed, Event::diskSpeedRenderKind},
      {Event::isDeviceStatus, Event::deviceStatus, Event::deviceStatusRenderKind},
      {Event::isSubagentDelegation, Event::subagentDelegation, Event::subagentDelegationRenderKind},
  };
  for (const auto& [predicate, kind, renderKind] : kinds) {
    const Message byRenderKind = row(std::string(renderKind), {});
    const Message byKind = withMetadata({{std::string(Event::metadataKey), std::string(kind)}});
    EXPECT_TRUE(predicate(byRenderKind)) << kind;
    EXPECT_TRUE(predicate(byKind)) << kind;
    EXPECT_TRUE(Event::isTimelineEvent(byRenderKind)) << kind;
    EXPECT_TRUE(Event::isTimelineEvent(byKind)) << kind;
  }
  EXPECT_FALSE(Event::isTimelineEvent(withMetadata({{"collapsedBlocks", "[]"}})));
}

TEST(MessageTimelineEventTest, OnlyAnExactTrueMarksAnActualCompaction) {
  EXPECT_FALSE(Event::isActualContextCompaction(row("context-compaction", {})));
  EXPECT_FALSE(Event::isActualContextCompaction(row("context-compaction", {{"contextCompactionActual", "TRUE"}})));
  EXPECT_FALSE(Event::isActualContextCompaction(row("agent-loop-retry", {{"contextCompactionActual", "true"}})));
  EXPECT_TRUE(Event::isActualContextCompaction(row("context-compaction", {{"contextCompactionActual", "true"}})));

  EXPECT_EQ(Event::compactionReason(row("context-compaction", {})), Event::ContextCompactionReason::legacy);
  EXPECT_EQ(Event::compactionReason(withMetadata({{"contextCompactionReason", "hard-threshold"}})),
            Event::ContextCompactionReason::hardThreshold);
  EXPECT_EQ(Event::compactionReason(withMetadata({{"contextCompactionReason", "context-limit-retry"}})),
            Event::ContextCompactionReason::contextLimitRetry);
  EXPECT_EQ(Event::compactionReason(withMetadata({{"contextCompactionReason", "Hard-Threshold"}})),
            Event::ContextCompactionReason::legacy);
  EXPECT_EQ(Event::compactionReason(withMetadata({{"contextCompactionReason", ""}})),
            Event::ContextCompactionReason::legacy);
}

TEST(MessageTimelineEventTest, IntegerMetadataIsStrictDecimalWithinSixtyFourBits) {
  const struct {
    const char* text;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"+42", 42},
      {"-0", 0},
      {"17", 17},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1 2", std::nullopt},
      {"0x1A", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"++1", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Event::integerMetadata("value", withMetadata({{"value", text}})), expected) << '"' << text << '"';
  }
  EXPECT_FALSE(Event::integerMetadata("missing", withMetadata({})));
}

TEST(MessageTimelineEventTest, SavedAndNetTokensAreDifferencesThatMayBeNegative) {
  MessageMetadata metadata{{"contextCompactionOriginalEstimate", "100"}, {"contextCompactionCompactedEstimate", "120"}};
  EXPECT_EQ(Event::compactionSavedTokens(withMetadata(metadata)), -20);
  EXPECT_FALSE(Event::compactionNetTokens(withMetadata(metadata)));
  metadata["contextCompactionSpentTokens"] = "5";
  EXPECT_EQ(Event::compactionNetTokens(withMetadata(metadata)), -25);
  EXPECT_EQ(Event::compactionSpentTokens(withMetadata(metadata)), 5);
  EXPECT_FALSE(Event::compactionSpentIsEstimated(withMetadata(metadata)));
  metadata["contextCompactionSpentIsEstimated"] = "true";
  EXPECT_TRUE(Event::compactionSpentIsEstimated(withMetadata(metadata)));
  metadata.erase("contextCompactionCompactedEstimate");
  EXPECT_FALSE(Event::compactionSavedTokens(withMetadata(metadata)));
}

TEST(MessageTimelineEventTest, DifferencesThatLeaveSixtyFourBitsDoNotFit) {
  const MessageMetadata extreme{{"contextCompactionOriginalEstimate", "9223372036854775807"},
                                {"contextCompactionCompactedEstimate", "-1"},
                                {"contextCompactionSpentTokens", "0"}};
  EXPECT_FALSE(Event::compactionSavedTokens(withMetadata(extreme)));
  EXPECT_FALSE(Event::compactionNetTokens(withMetadata(extreme)));

  const MessageMetadata netOverflow{{"contextCompactionOriginalEstimate", "-9223372036854775807"},
                                    {"contextCompactionCompactedEstimate", "0"},
                                    {"contextCompactionSpentTokens", "2"}};
  EXPECT_EQ(Event::compactionSavedTokens(withMetadata(netOverflow)), -9223372036854775807);
  EXPECT_FALSE(Event::compactionNetTokens(withMetadata(netOverflow)));
}
