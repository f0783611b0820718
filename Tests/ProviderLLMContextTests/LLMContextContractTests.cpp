#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderLLMContext/LLMContextProviding.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"
#include "ProviderLLMContext/PassthroughLLMContextProvider.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"

namespace {

using kivo::kit_llm::LLMModelID;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::Message;
using kivo::provider_message::MessageManaging;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;
using kivo::provider_message::UserAttachmentMetadata;
using kivo::provider_message::UserFileAttachment;
using namespace kivo::provider_llm_context;

Message message(MessageRole role, std::string content) {
  return Message{.id = UUID::random(),
                 .conversationID = UUID::random(),
                 .role = role,
                 .content = std::move(content),
                 .createdAt = Date::now()};
}

TEST(LLMContextTokenEstimatorTest, CountsAThirdOfTheUTF8BytesRoundedUp) {
  const struct {
    std::string text;
    std::int64_t tokens;
  } cases[] = {{"", 1}, {"abc", 1}, {"abcd", 2}, {"abcdefg", 3}, {"中文字符", 4}};
  for (const auto& c : cases) EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(c.text), c.tokens) << c.text;
}

TEST(LLMContextTokenEstimatorTest, AMessageCountsItsTextsAndToolCalls) {
  auto plain = message(MessageRole::assistant, "");
  EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(plain), 13);

  auto withCalls = plain;
  withCalls.toolCalls = std::vector<MessageToolCall>(2);
  EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(withCalls), 13 + 2 * 14);

  auto full = plain;
  full.content = "abcdef";            // 2
  full.reasoningContent = "abcdefg";  // 3
  full.toolCalls = std::vector<MessageToolCall>(1);
  full.toolCalls->front().name = "read_file";             // 3
  full.toolCalls->front().arguments = R"({"path":"a"})";  // 4
  full.inputTokenCount = 100000;                          // usage does not count
  EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(full), 12 + 2 + 3 + (3 + 4 + 12));

  EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(std::vector<Message>{}), 0);
  EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(std::vector<Message>{plain, full}), 13 + 36);
}

TEST(LLMContextTokenEstimatorTest, AUserMessageWithFilesCountsItsRenderedPrompt) {
  const UserFileAttachment file{
      .id = UUID::random(), .fileName = "notes.txt", .mimeType = "text/plain", .textContent = std::string(300, 'x')};
  auto user = message(MessageRole::user, "see file");
  user.metadata = UserAttachmentMetadata::encodeFileAttachments({file});
  auto assistant = user;
  assistant.role = MessageRole::assistant;

  EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(assistant), 12 + 3);
  const auto rendered = UserAttachmentMetadata::appendingFileAttachments({file}, "see file", "/nonexistent", false);
  EXPECT_GT(rendered.size(), 300u);
  EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(user), 12 + LLMContextTokenEstimator::estimateTokens(rendered));
}

TEST(LLMContextBudgetTest, SizingFollowsTheWindow) {
  const struct {
    std::optional<std::int64_t> window;
    std::int64_t toolSchemaTokens, reserved, margin, effective, limit, target;
  } cases[] = {
      {std::nullopt, 0, 8000, 2000, 32000, 22000, 13200},
      {2000, 0, 8000, 2000, 4096, 1024, 1024},
      {8192, 0, 8000, 2000, 8192, 1024, 1024},
      {40004, 0, 8000, 2000, 40004, 30004, 18002},
      {40005, 0, 8001, 2000, 40005, 30004, 18002},
      {40020, 0, 8004, 2001, 40020, 30015, 18009},
      {128000, 0, 25600, 6400, 128000, 96000, 57600},
      {200000, 0, 40000, 10000, 200000, 150000, 90000},
      {320005, 0, 64000, 16000, 320005, 240005, 144003},
      {128000, 3000, 25600, 6400, 128000, 93000, 55800},
      {128000, -5, 25600, 6400, 128000, 96000, 57600},
  };
  for (const auto& c : cases) {
    const LLMContextBudget budget(c.window, c.toolSchemaTokens, 0.6);
    SCOPED_TRACE(c.window.value_or(-1));
    EXPECT_EQ(budget.contextWindowTokens, c.window);
    EXPECT_EQ(budget.reservedOutputTokens, c.reserved);
    EXPECT_EQ(budget.safetyMarginTokens, c.margin);
    EXPECT_EQ(budget.toolSchemaTokens, std::max<std::int64_t>(0, c.toolSchemaTokens));
    EXPECT_EQ(budget.effectiveContextWindowTokens(), c.effective);
    EXPECT_EQ(budget.inputTokenLimit(), c.limit);
    EXPECT_EQ(budget.compactionTargetTokens(), c.target);
    EXPECT_EQ(budget.usesFallbackWindow(), !c.window.has_value());
  }
}

TEST(LLMContextBudgetTest, AmountsAndRatiosAreHeldInRange) {
  EXPECT_EQ(LLMContextBudget(std::nullopt, 0, 0).compactionTargetRatio, 0.1);
  EXPECT_EQ(LLMContextBudget(std::nullopt, 0, 5).compactionTargetRatio, 1.0);
  EXPECT_EQ(LLMContextBudget(std::nullopt, 0, 0.35).compactionTargetRatio, 0.35);

  const LLMContextBudget full(std::nullopt, -1, -2, -3, 100, 0.05);
  EXPECT_EQ(full.reservedOutputTokens, 0);
  EXPECT_EQ(full.toolSchemaTokens, 0);
  EXPECT_EQ(full.safetyMarginTokens, 0);
  EXPECT_EQ(full.fallbackContextWindowTokens, 4096);
  EXPECT_EQ(full.compactionTargetRatio, 0.1);
  EXPECT_EQ(LLMContextBudget(std::nullopt, 0, 0, 0, 4097, 0.5).fallbackContextWindowTokens, 4097);
  EXPECT_NE(LLMContextBudget(1000, 0, 0.5), LLMContextBudget(1000, 0, 0.6));
}

TEST(LLMContextPreparationTest, RequestsFallBackToTheirProviderAndModelTexts) {
  const LLMContextBudget budget(std::nullopt, 0, 0.6);
  const auto conversation = UUID::random();

  const LLMContextPreparationRequest built(conversation, std::nullopt, "p", "m", budget,
                                           LLMContextPreparationMode::beforeSend);
  EXPECT_EQ(built.modelID, LLMModelID::make("p", "m"));

  const LLMContextPreparationRequest emptyProvider(conversation, std::nullopt, "", "m", budget,
                                                   LLMContextPreparationMode::beforeSend);
  EXPECT_FALSE(emptyProvider.modelID);
  EXPECT_EQ(emptyProvider.providerID(), "");
  EXPECT_EQ(emptyProvider.modelName(), "m");

  const LLMContextPreparationRequest given(conversation, LLMModelID::make("a", "b"), "p", "m", budget,
                                           LLMContextPreparationMode::prewarm);
  EXPECT_EQ(given.providerID(), "a");
  EXPECT_EQ(given.modelName(), "b");
  EXPECT_EQ(given.fallbackProviderID, "p");

  EXPECT_EQ(preparationModeFromString("emergency"), LLMContextPreparationMode::emergency);
  EXPECT_EQ(preparationModeFromString("Emergency"), std::nullopt);
  EXPECT_EQ(estimateSourceFromString(toString(LLMContextEstimateSource::fallback)), LLMContextEstimateSource::fallback);
  EXPECT_EQ(estimateSourceFromString("guess"), std::nullopt);
}

// A context service that supplies only the plain preparation.
class HistoryOnlyProvider final : public LLMContextProviding {
 public:
  std::vector<Message> history;
  Task<std::vector<Message>> prepareContext(LLMContextPreparationRequest) override { co_return history; }
  void recordActualInputTokens(std::int64_t, const LLMContextPreparationRequest&, std::int64_t) override {}
  void noteContextLimitExceeded(const LLMContextPreparationRequest&) override {}
};

class PassthroughTest : public ::testing::Test {
 protected:
  ScopedMainActor mainActor;
  UUID conversation = UUID::random();

  template <class T>
  T await(Task<T> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    mainActor.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }

  LLMContextPreparationRequest request(std::optional<std::int64_t> window, LLMContextPreparationMode mode) const {
    return {conversation, LLMModelID::make("p", "m"),       std::nullopt,
            std::nullopt, LLMContextBudget(window, 0, 0.6), mode};
  }

  std::vector<Message> fill(MessageManaging& messages, int count) const {
    std::vector<Message> stored;
    for (int i = 0; i < count; ++i) {
      auto next = message(MessageRole::user, std::string(3000, 'a' + i));
      next.conversationID = conversation;
      next.createdAt = Date::fromTimeIntervalSinceReferenceDate(1000 + i);
      messages.insertMessage(next, conversation);
      stored.push_back(next);
    }
    return stored;
  }
};

TEST_F(PassthroughTest, SendsTheWholeStoredHistoryInEveryMode) {
  auto messages = std::make_shared<DefaultMessageManager>();
  const auto stored = fill(*messages, 12);  // 12 * 1012 tokens: over the 8192 window's limit
  auto passthrough = std::make_shared<PassthroughLLMContextProvider>(messages);

  for (auto mode : {LLMContextPreparationMode::prewarm, LLMContextPreparationMode::beforeSend,
                    LLMContextPreparationMode::emergency}) {
    SCOPED_TRACE(toString(mode));
    const auto withWindow = await(passthrough->prepareContextForSend(request(8192, mode)));
    EXPECT_EQ(withWindow, (LLMContextPreparationResult{stored, 12 * 1012, 1024, LLMContextEstimateSource::estimated,
                                                       false, false}));
    const auto fallback = await(passthrough->prepareContextForSend(request(std::nullopt, mode)));
    EXPECT_EQ(fallback.inputTokenLimit, 22000);
    EXPECT_EQ(fallback.estimateSource, LLMContextEstimateSource::fallback);
    EXPECT_EQ(await(passthrough->prepareContext(request(8192, mode))), stored);
  }

  passthrough->noteContextLimitExceeded(request(8192, LLMContextPreparationMode::beforeSend));
  EXPECT_EQ(await(passthrough->prepareContext(request(8192, LLMContextPreparationMode::emergency))), stored);

  auto unknown = request(8192, LLMContextPreparationMode::beforeSend);
  unknown.conversationID = UUID::random();
  const auto empty = await(passthrough->prepareContextForSend(unknown));
  EXPECT_TRUE(empty.messages.empty());
  EXPECT_EQ(empty.estimatedInputTokens, 0);
}

TEST_F(PassthroughTest, ReadsTheMessageServiceInPlaceAtEachPreparation) {
  std::shared_ptr<MessageManaging> current = std::make_shared<DefaultMessageManager>();
  auto passthrough = std::make_shared<PassthroughLLMContextProvider>(
      PassthroughLLMContextProvider::MessagesAtUse([&current] { return current; }));
  EXPECT_TRUE(await(passthrough->prepareContext(request(8192, LLMContextPreparationMode::beforeSend))).empty());

  auto replacement = std::make_shared<DefaultMessageManager>();
  const auto stored = fill(*replacement, 2);
  current = replacement;
  EXPECT_EQ(await(passthrough->prepareContext(request(8192, LLMContextPreparationMode::beforeSend))), stored);
}

TEST_F(PassthroughTest, TheContractWrapsAPlainPreparationAsThePassthroughDoes) {
  auto messages = std::make_shared<DefaultMessageManager>();
  auto history = std::make_shared<HistoryOnlyProvider>();
  history->history = fill(*messages, 3);
  auto passthrough = std::make_shared<PassthroughLLMContextProvider>(messages);
  for (std::optional<std::int64_t> window : {std::optional<std::int64_t>(), std::optional<std::int64_t>(200000)}) {
    const auto r = request(window, LLMContextPreparationMode::beforeSend);
    EXPECT_EQ(await(history->prepareContextForSend(r)), await(passthrough->prepareContextForSend(r)));
  }
}

}  // namespace
