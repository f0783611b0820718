#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "LLMContextTiers/FoldChoice.hpp"

namespace fold_choice_tests {

using kivo::llm_context_stores::CompressionBlock;
using kivo::llm_context_summary::FoldSource;
using kivo::llm_context_tiers::chooseFoldSource;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_llm_context::LLMContextBudget;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;

const UUID conversation = UUID::random();
const LLMContextBudget roomyBudget(200000, 0, 0.6);
// An input limit of 1024 tokens.
const LLMContextBudget smallestBudget(4096, 8000, 0, 2000, 32000, 1.0);

std::vector<Message> history(std::size_t count) {
  std::vector<Message> messages;
  for (std::size_t index = 0; index < count; ++index)
    messages.push_back(Message{.id = UUID::random(),
                               .conversationID = conversation,
                               .role = index % 2 == 0 ? MessageRole::user : MessageRole::assistant,
                               .content = "message " + std::to_string(index),
                               .createdAt = Date::fromTimeIntervalSinceReferenceDate(static_cast<double>(index))});
  return messages;
}

// `count` tier-1 blocks, the last covering the message at `lastCovered` and each one before it the
// message before (the first message, once there is none before).
std::vector<CompressionBlock> tierOneBlocks(const std::vector<Message>& messages, std::size_t count,
                                            std::size_t lastCovered) {
  std::vector<CompressionBlock> blocks;
  for (std::size_t index = 0; index < count; ++index) {
    const std::size_t covered = lastCovered + 1 + index >= count ? lastCovered + 1 + index - count : 0;
    blocks.push_back(
        CompressionBlock{.id = UUID::random(),
                         .conversationID = conversation,
                         .summary = "summary",
                         .coveredThroughMessageID = messages[covered].id,
                         .createdAt = Date::fromTimeIntervalSinceReferenceDate(static_cast<double>(index))});
  }
  return blocks;
}

TEST(ChooseFoldSourceTest, SeventeenMessagesFoldTheOldestIntoATierOneBlock) {
  const auto messages = history(17);
  const FoldSource expected{.tier = 1,
                            .messages = {messages[0]},
                            .sourceMessageIDs = {messages[0].id},
                            .coveredThroughMessageID = messages[0].id,
                            .sourceLastMessageID = messages[16].id};
  EXPECT_EQ(chooseFoldSource(messages, {}, roomyBudget), expected);
  EXPECT_EQ(chooseFoldSource(history(16), {}, roomyBudget), std::nullopt);
  EXPECT_EQ(chooseFoldSource(std::vector<Message>{}, {}, roomyBudget), std::nullopt);
}

TEST(ChooseFoldSourceTest, WithoutAMessageRunFourBlocksOfOneTierFoldIntoTheNext) {
  // Four blocks, the newest covering through the message before the newest 16: no tier-1 run.
  const auto messages = history(30);
  const auto blocks = tierOneBlocks(messages, 4, 13);
  const FoldSource expected{.tier = 2,
                            .blocks = blocks,
                            .sourceBlockIDs = {blocks[0].id, blocks[1].id, blocks[2].id, blocks[3].id},
                            .coveredThroughMessageID = blocks[3].coveredThroughMessageID,
                            .sourceLastMessageID = messages[29].id};
  EXPECT_EQ(chooseFoldSource(messages, blocks, roomyBudget), expected);
  // Without a history the group's own watermark stands for its newest message.
  auto withoutHistory = expected;
  withoutHistory.sourceLastMessageID = blocks[3].coveredThroughMessageID;
  EXPECT_EQ(chooseFoldSource(std::vector<Message>{}, blocks, roomyBudget), withoutHistory);
  // Three blocks: nothing to fold.
  const std::vector<CompressionBlock> three(blocks.begin() + 1, blocks.end());
  EXPECT_EQ(chooseFoldSource(messages, three, roomyBudget), std::nullopt);
}

TEST(ChooseFoldSourceTest, ARunOfWhichNothingFitsGivesWayToTheBlockGroup) {
  // After the watermark: a large result of a call made before it (taken alone by the fit and then
  // trimmed away), 15 more messages, and the newest 16.
  auto messages = history(34);
  const auto blocks = tierOneBlocks(messages, 4, 1);
  messages[2].role = MessageRole::tool;
  messages[2].toolCallID = "earlier";
  messages[2].content = std::string(20000, 'r');
  const auto source = chooseFoldSource(messages, blocks, smallestBudget);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->tier, 2);
  EXPECT_TRUE(source->messages.empty());
  // With room for more than the result, the run folds instead: the result of an earlier call does
  // not hold up a selection that goes on past it.
  const auto roomy = chooseFoldSource(messages, blocks, roomyBudget);
  ASSERT_TRUE(roomy);
  EXPECT_EQ(roomy->tier, 1);
  EXPECT_EQ(roomy->sourceMessageIDs.size(), 16u);
}

}  // namespace fold_choice_tests
