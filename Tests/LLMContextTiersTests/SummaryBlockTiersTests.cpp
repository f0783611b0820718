#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "LLMContextFitting/MessageFitting.hpp"
#include "LLMContextTiers/SummaryBlockTiers.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"

namespace {

using kivo::llm_context_stores::CompressionBlock;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_llm_context::LLMContextBudget;
using kivo::provider_llm_context::LLMContextTokenEstimator;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;
using namespace kivo::llm_context_tiers;

const UUID conversation = UUID::random();

Message message(MessageRole role, std::string content = "text") {
  return Message{.id = UUID::random(),
                 .conversationID = conversation,
                 .role = role,
                 .content = std::move(content),
                 .createdAt = Date::fromTimeIntervalSinceReferenceDate(1000)};
}

std::vector<Message> history(std::size_t count) {
  std::vector<Message> messages;
  for (std::size_t index = 0; index < count; ++index)
    messages.push_back(message(index % 2 == 0 ? MessageRole::user : MessageRole::assistant));
  return messages;
}

Message callsTools(std::vector<std::string> callIDs) {
  auto answer = message(MessageRole::assistant, "");
  answer.toolCalls.emplace();
  for (auto& id : callIDs) answer.toolCalls->push_back(MessageToolCall{.id = id, .name = "ls", .arguments = "{}"});
  return answer;
}

Message resultOf(std::optional<std::string> callID) {
  auto result = message(MessageRole::tool, "output");
  result.toolCallID = std::move(callID);
  return result;
}

CompressionBlock block(std::int64_t tier, UUID coveredThrough, double createdAt, std::string idText = {}) {
  return CompressionBlock{.id = idText.empty() ? UUID::random() : *UUID::parse(idText),
                          .conversationID = conversation,
                          .tier = tier,
                          .summary = "summary",
                          .coveredThroughMessageID = coveredThrough,
                          .createdAt = Date::fromTimeIntervalSinceReferenceDate(createdAt)};
}

std::vector<UUID> idsOf(const std::vector<CompressionBlock>& blocks) {
  std::vector<UUID> ids;
  for (const auto& each : blocks) ids.push_back(each.id);
  return ids;
}

std::vector<UUID> idsOf(const std::vector<Message>& messages) {
  std::vector<UUID> ids;
  for (const auto& each : messages) ids.push_back(each.id);
  return ids;
}

// --- Resident order

TEST(OrderedActiveBlocksTest, PositionDecidesWhereBothMessagesStandElseCreationThenIDText) {
  const auto messages = history(4);
  const auto gone = UUID::random();
  // Position beats creation where both messages stand; the others go by creation, ties by id text.
  const auto late = block(1, messages[0].id, 900);
  const auto early = block(1, messages[2].id, 100);
  const auto lost = block(1, gone, 50);
  const auto twinB = block(2, gone, 950, "00000000-0000-0000-0000-0000000000BB");
  const auto twinA = block(2, gone, 950, "00000000-0000-0000-0000-0000000000AA");
  auto folded = block(1, messages[1].id, 1);
  folded.active = false;
  const std::vector<CompressionBlock> blocks{early, twinB, folded, lost, late, twinA};
  EXPECT_EQ(idsOf(orderedActiveBlocks(blocks, messages)),
            (std::vector<UUID>{lost.id, late.id, early.id, twinA.id, twinB.id}));

  // Two blocks over one message: creation, then id text.
  const auto sameA = block(1, messages[3].id, 10, "00000000-0000-0000-0000-00000000000A");
  const auto sameB = block(1, messages[3].id, 10, "00000000-0000-0000-0000-00000000000B");
  const auto sameOlder = block(1, messages[3].id, 5);
  EXPECT_EQ(idsOf(orderedActiveBlocks({sameB, sameA, sameOlder}, messages)),
            (std::vector<UUID>{sameOlder.id, sameA.id, sameB.id}));
  EXPECT_TRUE(orderedActiveBlocks({folded}, messages).empty());
}

// Pairwise, A < B by position, B < C and C < A by creation: a circle. The order must still be one
// total order, the same whichever order the blocks arrive in, holding every block once.
TEST(OrderedActiveBlocksTest, AMixThatGoesRoundInACircleStillGivesOneOrder) {
  const auto messages = history(2);
  const auto a = block(1, messages[0].id, 3);
  const auto b = block(1, messages[1].id, 1);
  const auto c = block(1, UUID::random(), 2);
  std::vector<CompressionBlock> blocks{a, b, c};
  std::sort(blocks.begin(), blocks.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
  std::optional<std::vector<UUID>> first;
  do {
    const auto ordered = idsOf(orderedActiveBlocks(blocks, messages));
    if (!first) first = ordered;
    EXPECT_EQ(ordered, *first);
  } while (
      std::next_permutation(blocks.begin(), blocks.end(), [](const auto& x, const auto& y) { return x.id < y.id; }));
  EXPECT_EQ(*first, (std::vector<UUID>{c.id, a.id, b.id}));

  // Many such circles at once, large enough for the sort's unguarded paths, with a damaged time.
  const auto longHistory = history(60);
  std::mt19937 random(7);
  std::vector<CompressionBlock> many;
  for (std::size_t index = 0; index < 60; ++index) {
    const auto covered = index % 3 == 0 ? UUID::random() : longHistory[index].id;
    many.push_back(block(1, covered, static_cast<double>(random() % 20)));
  }
  many[5] = block(1, longHistory[5].id, std::numeric_limits<double>::quiet_NaN());
  const auto expected = idsOf(orderedActiveBlocks(many, longHistory));
  auto sortedExpected = expected;
  auto sortedInput = idsOf(many);
  std::sort(sortedExpected.begin(), sortedExpected.end());
  std::sort(sortedInput.begin(), sortedInput.end());
  EXPECT_EQ(sortedExpected, sortedInput);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(many.begin(), many.end(), random);
    EXPECT_EQ(idsOf(orderedActiveBlocks(many, longHistory)), expected);
  }
}

// Wherever the pairwise rule is a consistent order of the blocks at hand, that order is the result.
TEST(OrderedActiveBlocksTest, AConsistentPairwiseRuleIsFollowedExactly) {
  const auto messages = history(4);
  std::mt19937 random(11);
  std::unordered_map<UUID, std::size_t> positions;
  for (std::size_t index = 0; index < messages.size(); ++index) positions[messages[index].id] = index;
  const auto pairwise = [&](const CompressionBlock& x, const CompressionBlock& y) {
    const auto px = positions.find(x.coveredThroughMessageID);
    const auto py = positions.find(y.coveredThroughMessageID);
    if (px != positions.end() && py != positions.end() && px->second != py->second) return px->second < py->second;
    if (x.createdAt == y.createdAt) return x.id.uuidString() < y.id.uuidString();
    return x.createdAt < y.createdAt;
  };
  int consistentMixes = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<CompressionBlock> blocks;
    for (int index = 0; index < 5; ++index) {
      const auto slot = random() % 6;  // four messages, or one of two deleted ones
      const auto covered = slot < 4 ? messages[slot].id : UUID::random();
      blocks.push_back(block(1, covered, static_cast<double>(random() % 4)));
    }
    bool consistent = true;
    for (const auto& x : blocks)
      for (const auto& y : blocks)
        for (const auto& z : blocks)
          if (pairwise(x, y) && pairwise(y, z) && !pairwise(x, z)) consistent = false;
    if (!consistent) continue;
    ++consistentMixes;
    auto expected = blocks;
    std::sort(expected.begin(), expected.end(), pairwise);
    EXPECT_EQ(idsOf(orderedActiveBlocks(blocks, messages)), idsOf(expected));
  }
  EXPECT_GT(consistentMixes, 100);
}

// --- Summary messages and the prefix

TEST(SummaryMessageTest, StandsForTheBlockAsASystemMessage) {
  auto tierTwo = block(2, UUID::random(), 4321.5, "0A1B2C3D-0000-4000-8000-00000000ABCD");
  tierTwo.summary = "The user builds a parser.";
  const auto other = UUID::random();
  const auto summary = summaryMessage(tierTwo, other);
  Message expected{.id = tierTwo.id,
                   .conversationID = other,
                   .role = MessageRole::system,
                   .content = "Conversation summary (tier 2, older messages):\n\nThe user builds a parser.",
                   .createdAt = tierTwo.createdAt,
                   .metadata = {{"llmContext", "summary"},
                                {"llmContextBlockID", "0A1B2C3D-0000-4000-8000-00000000ABCD"},
                                {"llmContextTier", "2"}}};
  EXPECT_EQ(summary, expected);
}

TEST(ContextPrefixTest, LeadingSystemMessagesThenOneSummaryPerBlock) {
  auto messages = history(3);
  const auto rules = message(MessageRole::system, "rules");
  const auto later = message(MessageRole::system, "later");
  messages.insert(messages.begin(), rules);
  messages.push_back(later);
  const auto first = block(1, messages[1].id, 1);
  const auto second = block(2, messages[2].id, 2);
  const auto prefix = contextPrefix(messages, {second, first}, conversation);
  EXPECT_EQ(idsOf(prefix), (std::vector<UUID>{rules.id, second.id, first.id}));

  const std::vector<Message> onlySystem{rules, later};
  EXPECT_EQ(idsOf(contextPrefix(onlySystem, {first}, conversation)), (std::vector<UUID>{rules.id, later.id, first.id}));
  EXPECT_TRUE(contextPrefix(std::vector<Message>{}, {}, conversation).empty());
}

// --- Tier-1 candidates

TEST(TierOneFoldCandidatesTest, TheNewestSixteenStayAndARunNeedsSixteenOnceThereIsABlock) {
  // No block: 17 messages fold the oldest alone; 16 fold nothing.
  const auto seventeen = history(17);
  EXPECT_EQ(idsOf(*tierOneFoldCandidates(seventeen, {}, 16, 16)), (std::vector<UUID>{seventeen[0].id}));
  EXPECT_EQ(tierOneFoldCandidates(history(16), {}, 16, 16), std::nullopt);

  // One block over the first message: 31 after it give 15 candidates (too few), 32 give 16.
  for (const std::size_t after : {31u, 32u}) {
    const auto messages = history(1 + after);
    const auto watermark = block(1, messages[0].id, 1);
    const auto candidates = tierOneFoldCandidates(messages, {watermark}, 16, 16);
    if (after == 31) {
      EXPECT_EQ(candidates, std::nullopt);
    } else {
      ASSERT_TRUE(candidates);
      EXPECT_EQ(candidates->size(), 16u);
      EXPECT_EQ(candidates->front().id, messages[1].id);
    }
  }

  const auto messages = history(40);
  // A watermark whose message is gone: nothing.
  EXPECT_EQ(tierOneFoldCandidates(messages, {block(1, UUID::random(), 1)}, 16, 16), std::nullopt);
  EXPECT_EQ(tierOneFoldCandidates({}, {block(1, UUID::random(), 1)}, 16, 16), std::nullopt);
  // Only the last block's watermark counts; counts below zero or one count as zero and one.
  const auto older = block(1, messages[30].id, 1);
  const auto last = block(1, messages[5].id, 2);
  EXPECT_EQ(tierOneFoldCandidates(messages, {older, last}, 16, 16)->size(), 18u);
  EXPECT_EQ(tierOneFoldCandidates(messages, {last}, -3, 0)->size(), 34u);
  EXPECT_EQ(tierOneFoldCandidates(messages, {block(1, messages[39].id, 1)}, -3, 0), std::nullopt);
  EXPECT_EQ(tierOneFoldCandidates(messages, {}, 1000, 16), std::nullopt);
}

TEST(TierOneFoldCandidatesTest, NeverSeparatesAnAnswerFromItsResultsAndLeavesEmptyMessagesOut) {
  auto messages = history(1);
  messages.push_back(message(MessageRole::user, " \n\u3000"));  // blank: left out
  auto emptyAnswered = resultOf("q");                           // empty, but a result of a call: kept
  emptyAnswered.content.clear();
  messages.push_back(emptyAnswered);
  auto emptyUnnamed = resultOf(std::nullopt);  // empty and of no call: left out
  emptyUnnamed.content.clear();
  messages.push_back(emptyUnnamed);
  const auto unanswered = callsTools({"p"});  // no text but calls: kept, and nothing after answers it
  messages.push_back(unanswered);
  const auto calls = callsTools({"a", "b"});
  messages.push_back(calls);
  messages.push_back(resultOf("a"));
  messages.push_back(resultOf("b"));
  // The newest two are kept, so the end falls after the call of "a" and "b" and moves before it.
  const auto kept = tierOneFoldCandidates(messages, {}, 2, 16);
  ASSERT_TRUE(kept);
  EXPECT_EQ(idsOf(*kept), (std::vector<UUID>{messages[0].id, emptyAnswered.id, unanswered.id}));

  // Moving the end back: the result of the last call lies after the cut.
  auto pairs = history(1);
  pairs.push_back(callsTools({"x"}));
  pairs.push_back(resultOf("x"));
  EXPECT_EQ(idsOf(*tierOneFoldCandidates(pairs, {}, 1, 1)), (std::vector<UUID>{pairs[0].id}));
  // Nothing kept verbatim: nothing lies after the cut; when the move empties the run, nothing.
  EXPECT_EQ(tierOneFoldCandidates(pairs, {}, 0, 1)->size(), 3u);
  const std::vector<Message> callFirst{callsTools({"x"}), resultOf("x")};
  EXPECT_EQ(tierOneFoldCandidates(callFirst, {}, 1, 1), std::nullopt);
}

// --- Fitting a tier-1 call

// A known window that is all input: no answer reserve, no schemas, no margin.
LLMContextBudget budgetWithLimit(std::int64_t window) { return LLMContextBudget(window, 0, 0, 0, 32000, 1.0); }
// A window that leaves less than the least input limit, 1024.
const LLMContextBudget smallestBudget(4096, 8000, 0, 2000, 32000, 1.0);

// A user message that costs exactly `tokens` (13...1346, so that it is not cut).
Message costing(std::int64_t tokens) {
  auto costly = message(MessageRole::user, std::string(static_cast<std::size_t>(3 * (tokens - 12)), 'x'));
  EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(costly), tokens);
  return costly;
}

TEST(FitFoldMessagesTest, TakesAtMostFourHundredMessagesAndTheLimitsTokens) {
  const std::vector<Message> small(450, costing(13));
  EXPECT_EQ(fitFoldMessages(small, budgetWithLimit(1000000), 0).size(), 400u);

  // Limit 5000: five of 1000 fit exactly, one token more does not.
  std::vector<Message> fiveThousand(5, costing(1000));
  fiveThousand.push_back(costing(13));
  EXPECT_EQ(fitFoldMessages(fiveThousand, budgetWithLimit(5000), 0).size(), 5u);
  std::vector<Message> oneOver(4, costing(1000));
  oneOver.push_back(costing(1001));
  EXPECT_EQ(fitFoldMessages(oneOver, budgetWithLimit(5000), 0).size(), 4u);
  // The limit is held at 1024 below and 128000 above, and reserved tokens come off it.
  EXPECT_EQ(fitFoldMessages({costing(1000), costing(24), costing(13)}, smallestBudget, 0).size(), 2u);
  const std::vector<Message> heavy(130, costing(1000));
  EXPECT_EQ(fitFoldMessages(heavy, budgetWithLimit(10000000), 0).size(), 128u);
  EXPECT_EQ(fitFoldMessages(heavy, budgetWithLimit(10000000), 28000).size(), 100u);
  // The fallback window stands in for an unknown one.
  EXPECT_EQ(fitFoldMessages(heavy, LLMContextBudget(std::nullopt, 0, 0, 0, 5000, 1.0), 0).size(), 5u);
}

TEST(FitFoldMessagesTest, CutsEveryTextAndAlwaysTakesTheFirstMessage) {
  auto huge = message(MessageRole::assistant, std::string(50000, 'c'));
  huge.reasoningContent = std::string(5000, 'r');
  huge.toolCalls = std::vector<MessageToolCall>{{.id = "a", .name = "write", .arguments = std::string(9000, 'g')}};
  const auto result = resultOf("a");
  const auto fitted = fitFoldMessages({huge, result}, budgetWithLimit(4096), 0);
  ASSERT_EQ(fitted.size(), 2u);
  const std::string marker(kivo::llm_context_fitting::truncationMarker);
  EXPECT_EQ(fitted[0].content, std::string(4000, 'c') + marker);
  EXPECT_EQ(*fitted[0].reasoningContent, std::string(4000, 'r') + marker);
  EXPECT_EQ(fitted[0].toolCalls->front().arguments, std::string(4000, 'g') + marker);
  EXPECT_EQ(fitted[1], result);

  // Larger than the whole limit even when cut: still sent, alone.
  const auto longPrompt = message(MessageRole::user, std::string(50000, 'p'));
  const auto alone = fitFoldMessages({longPrompt, costing(13)}, smallestBudget, 0);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].content, std::string(4000, 'p') + marker);
  EXPECT_TRUE(fitFoldMessages({}, smallestBudget, 0).empty());
}

TEST(FitFoldMessagesTest, ASelectionIsNotLeftWithHalfAToolExchange) {
  // The limit (1024) stops after the call (14 + 1001); its result lies in the next message.
  const auto asks = message(MessageRole::user);
  auto calls = callsTools({"a"});
  calls.content = std::string(3 * 975, 'x');
  const auto fitted = fitFoldMessages({asks, calls, resultOf("a"), costing(13)}, smallestBudget, 0);
  EXPECT_EQ(idsOf(fitted), (std::vector<UUID>{asks.id}));
}

// --- The unpaired tool tail

TEST(TrimUnpairedToolTailTest, ShortensTheSelectionUntilItsToolTrafficIsWhole) {
  const auto asks = message(MessageRole::user);
  const auto calls = callsTools({"a", "b"});
  const auto resultA = resultOf("a");
  const auto resultB = resultOf("b");
  const auto orphan = resultOf("z");  // its call lies before the candidates
  const auto unnamed = resultOf(std::nullopt);
  const std::vector<Message> candidates{orphan, asks, calls, resultA, resultB, unnamed};

  struct Case {
    const char* name;
    std::vector<Message> selection;
    std::vector<Message> kept;
  };
  const std::vector<Case> cases{
      {"whole exchange", {asks, calls, resultA, resultB}, {asks, calls, resultA, resultB}},
      {"one result outside", {asks, calls, resultA}, {asks}},
      {"call last, results outside", {asks, calls}, {asks}},
      {"result of an earlier call", {orphan}, {}},
      {"result without id last", {asks, calls, resultA, resultB, unnamed}, {asks, calls, resultA, resultB}},
      {"empty", {}, {}},
  };
  for (const auto& each : cases)
    EXPECT_EQ(idsOf(trimUnpairedToolTail(each.selection, candidates)), idsOf(each.kept)) << each.name;
  // A result of a call inside the selection that is not among the candidates does not count.
  EXPECT_EQ(idsOf(trimUnpairedToolTail({asks, calls, resultA}, {asks, calls, resultA})),
            (std::vector<UUID>{asks.id, calls.id, resultA.id}));
}

// --- Block groups

TEST(BlocksToFoldTest, TheFirstFourOfTheLowestTierThatHasFour) {
  std::vector<CompressionBlock> tierOne;
  std::vector<CompressionBlock> tierTwo;
  for (int index = 0; index < 7; ++index) tierOne.push_back(block(1, UUID::random(), index));
  for (int index = 0; index < 4; ++index) tierTwo.push_back(block(2, UUID::random(), index));

  const auto first = tierOne[0], second = tierOne[1], third = tierOne[2], fourth = tierOne[3];
  EXPECT_EQ(idsOf(*blocksToFold(tierOne)), idsOf({first, second, third, fourth}));
  EXPECT_EQ(blocksToFold({first, second, third}), std::nullopt);
  EXPECT_EQ(blocksToFold({}), std::nullopt);

  // Tiers interleaved in resident order: the lower tier's group goes first, whatever stands before.
  const std::vector<CompressionBlock> mixed{tierTwo[0], tierTwo[1], first, tierTwo[2],
                                            second,     tierTwo[3], third, fourth};
  EXPECT_EQ(idsOf(*blocksToFold(mixed)), idsOf({first, second, third, fourth}));
  const std::vector<CompressionBlock> upper{tierTwo[0], first, tierTwo[1], tierTwo[2], second, tierTwo[3]};
  EXPECT_EQ(idsOf(*blocksToFold(upper)), idsOf(tierTwo));
}

}  // namespace
