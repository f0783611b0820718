#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderMessageStreaming/DefaultMessageStreamingProviding.hpp"

using namespace kivo::provider_message_streaming;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::foundation::UUID;
using kivo::provider_message::MessageRole;

namespace {

struct MessageStreamingTest : ::testing::Test {
  ScopedMainActor main;
  std::shared_ptr<DefaultMessageStreamingProviding> streaming = std::make_shared<DefaultMessageStreamingProviding>();
  UUID conversation = UUID::random();
  std::vector<MessageStreamingStage> stagesSeen;
  std::shared_ptr<MessageStreamingObserverHandle> observer =
      streaming->addObserver([this](const MessageStreamingChange& change) {
        EXPECT_EQ(change.conversationID, conversation);
        stagesSeen.push_back(streaming->stage(change.conversationID));
      });
};

}  // namespace

TEST_F(MessageStreamingTest, AStreamGrowsItsRowAndMovesThroughTheStages) {
  EXPECT_EQ(streaming->stage(conversation), MessageStreamingStage::idle);
  EXPECT_FALSE(streaming->streamingMessage(conversation));

  streaming->beginStreaming(conversation);
  const auto row = streaming->streamingMessage(conversation);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->role, MessageRole::assistant);
  EXPECT_EQ(row->conversationID, conversation);
  EXPECT_FALSE(row->reasoningContent.has_value());
  EXPECT_TRUE(streaming->waitStart(conversation).has_value());

  streaming->appendReasoning("Let me ", conversation);
  EXPECT_FALSE(streaming->waitStart(conversation).has_value()) << "the first output ends the wait";
  streaming->appendReasoning("think.", conversation);
  streaming->appendContent("Answer", conversation);
  const auto grown = streaming->streamingMessage(conversation);
  EXPECT_EQ(grown->id, row->id);
  EXPECT_EQ(grown->reasoningContent, "Let me think.");
  EXPECT_EQ(grown->content, "Answer");

  // The tail past what a reader has, as the base service would cut it from a copy of the row.
  for (const auto& [contentFrom, reasoningFrom] :
       std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {3, 7}, {6, 13}, {9, 99}}) {
    const auto tail = streaming->streamingTail(conversation, contentFrom, reasoningFrom);
    const auto expected = tailOf(*grown, contentFrom, reasoningFrom);
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(tail->messageID, row->id);
    EXPECT_EQ(tail->content, expected.content);
    EXPECT_EQ(tail->reasoning, expected.reasoning);
    EXPECT_EQ(tail->contentSize, 6u);
    EXPECT_EQ(tail->reasoningSize, 13u);
  }
  EXPECT_EQ(tailOf(*grown, 3, 7).content, "wer");
  EXPECT_EQ(tailOf(*grown, 3, 7).reasoning, "think.");
  EXPECT_EQ(tailOf(*grown, 9, 99).content, "");

  streaming->endStreaming(conversation);
  EXPECT_FALSE(streaming->streamingMessage(conversation));
  EXPECT_FALSE(streaming->streamingTail(conversation, 0, 0));
  EXPECT_EQ(stagesSeen,
            (std::vector<MessageStreamingStage>{MessageStreamingStage::sending, MessageStreamingStage::thinking,
                                                MessageStreamingStage::thinking, MessageStreamingStage::generating,
                                                MessageStreamingStage::idle}));
}

TEST_F(MessageStreamingTest, AppendsWithoutARowChangeNothingAndNotifyNobody) {
  streaming->appendContent("early", conversation);
  streaming->appendReasoning("early", conversation);
  EXPECT_TRUE(stagesSeen.empty());
  streaming->beginStreaming(conversation);
  streaming->endStreaming(conversation);
  streaming->appendContent("late", conversation);
  EXPECT_EQ(stagesSeen.size(), 2u);
}

TEST_F(MessageStreamingTest, EmptyAppendsStillMoveTheStageAndNotify) {
  streaming->beginStreaming(conversation);
  streaming->appendContent("", conversation);
  EXPECT_EQ(streaming->stage(conversation), MessageStreamingStage::generating);
  EXPECT_EQ(streaming->streamingMessage(conversation)->content, "");
  EXPECT_EQ(stagesSeen.size(), 2u);
}

TEST_F(MessageStreamingTest, BeginningAgainStartsAFreshEmptyRow) {
  streaming->beginStreaming(conversation);
  streaming->appendContent("old", conversation);
  const auto first = streaming->streamingMessage(conversation)->id;
  streaming->beginStreaming(conversation);
  const auto second = streaming->streamingMessage(conversation);
  EXPECT_NE(second->id, first);
  EXPECT_EQ(second->content, "");
  EXPECT_EQ(streaming->stage(conversation), MessageStreamingStage::sending);
}

TEST_F(MessageStreamingTest, PhasesSetTheWaitAndOutputClearsBoth) {
  streaming->setPhase("Loading model", conversation);
  EXPECT_EQ(streaming->phase(conversation), "Loading model");
  EXPECT_TRUE(streaming->waitStart(conversation).has_value());
  streaming->setPhase("", conversation);
  EXPECT_FALSE(streaming->phase(conversation));
  EXPECT_FALSE(streaming->waitStart(conversation));

  streaming->beginStreaming(conversation);
  streaming->setPhase("Searching", conversation);
  streaming->appendContent("x", conversation);
  EXPECT_FALSE(streaming->phase(conversation));
  EXPECT_FALSE(streaming->waitStart(conversation));
  streaming->setPhase("Again", conversation);
  streaming->beginStreaming(conversation);
  EXPECT_FALSE(streaming->phase(conversation)) << "a new stream clears the phase";
}

TEST_F(MessageStreamingTest, EndingANeverStartedStreamStoresIdleAndNotifies) {
  streaming->endStreaming(conversation);
  EXPECT_EQ(stagesSeen, std::vector<MessageStreamingStage>{MessageStreamingStage::idle});
}

// A server streams answers in a new conversation after another for days: an ended stream or a
// cleared phase leaves nothing of its conversation behind, while one still streaming or waiting in
// a phase stays.
TEST(MessageStreamingLifetimeTest, OnlyLiveStreamsAndPhasesAreHeld) {
  ScopedMainActor main;
  const auto streaming = std::make_shared<DefaultMessageStreamingProviding>();
  for (int index = 0; index < 100; ++index) {
    const UUID conversation = UUID::random();
    streaming->setPhase("Connecting", conversation);
    streaming->beginStreaming(conversation);
    streaming->appendReasoning("hm", conversation);
    streaming->appendContent("answer", conversation);
    streaming->endStreaming(conversation);
    const UUID phaseOnly = UUID::random();
    streaming->setPhase("Loading model", phaseOnly);
    streaming->setPhase(std::nullopt, phaseOnly);
    EXPECT_EQ(streaming->stage(conversation), MessageStreamingStage::idle);
  }
  EXPECT_EQ(streaming->trackedConversationCount(), 0u);

  const UUID live = UUID::random();
  const UUID waiting = UUID::random();
  streaming->beginStreaming(live);
  streaming->appendContent("still going", live);
  streaming->setPhase("Searching", waiting);
  EXPECT_EQ(streaming->trackedConversationCount(), 2u);
  EXPECT_EQ(streaming->stage(live), MessageStreamingStage::generating);
  EXPECT_EQ(streaming->phase(waiting), "Searching");
}

TEST_F(MessageStreamingTest, CancelledObserversStopAndReleasedOnesStay) {
  int released = 0;
  {
    auto handle = streaming->addObserver([&](const MessageStreamingChange&) { ++released; });
  }
  observer->cancel();
  observer->cancel();
  streaming->beginStreaming(conversation);
  EXPECT_TRUE(stagesSeen.empty());
  EXPECT_EQ(released, 1);
}

TEST(MessageStreamingStageTest, ParsesExactlyTheFourRawTexts) {
  for (auto stage : {MessageStreamingStage::idle, MessageStreamingStage::sending, MessageStreamingStage::thinking,
                     MessageStreamingStage::generating}) {
    EXPECT_EQ(messageStreamingStageFromString(toString(stage)), stage);
  }
  EXPECT_EQ(messageStreamingStageFromString("Idle"), std::nullopt);
}
