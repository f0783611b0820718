/*
 * Tests the steps around a local generation: MLXGenerationConsumer turning events into stream
 * chunks and a final response, MLXChatMessageBuilder turning chat history into model messages, and
 * MLXTokenizerAdapter wrapping a tokenizer. The consumer keeps its totals between calls, so the
 * tests feed events in batches and ask for the response after each. The other two are called
 * directly with fixed input and need no main actor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitLocalLM/Tokenizing.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "PluginLLMProviderMLX/MLXChatMessageBuilder.hpp"
#include "PluginLLMProviderMLX/MLXGenerationConsumer.hpp"
#include "PluginLLMProviderMLX/MLXTokenizerBridge.hpp"
#include "Support/AwaitTask.hpp"

namespace kivo::plugin_llm_provider_mlx {
namespace {

namespace lm = kit_local_lm;
using kit_llm::LLMMessage;
using kit_llm::LLMStreamChunk;
using kit_llm::LLMToolCall;
using kit_llm::MessageRole;

class MLXGenerationConsumerTests : public ::testing::Test {
 protected:
  void feed(std::vector<lm::GenerationEvent> events) {
    // Events are awaited one at a time, which keeps the chunks in event order. The lambda is a
    // named local because the coroutine reaches its captures through the closure, which must live
    // until the await below returns.
    auto run = [&]() -> platform::async::Task<void> {
      for (auto& event : events) co_await consumer.consume(std::move(event), onChunk);
    };
    test::await(mainActor, run());
  }

  platform::async::ScopedMainActor mainActor;
  MLXGenerationConsumer consumer;
  std::vector<LLMStreamChunk> chunks;
  MLXGenerationConsumer::ChunkHandler onChunk = [this](LLMStreamChunk chunk) -> platform::async::Task<void> {
    chunks.push_back(std::move(chunk));
    co_return;
  };
};

TEST_F(MLXGenerationConsumerTests, PiecesAndCallsBecomeChunksInOrderAndTheResponseJoinsThem) {
  lm::JSONObject arguments;
  arguments.set("path", "a.txt");
  arguments.set("lines", lm::JSONValue::Array{1, 2});
  // The first call brings its own id and the second has neither id nor arguments, so both ways of
  // filling the gaps are covered.
  feed({lm::TextPiece{"Hel"}, lm::TextPiece{"lo"}, lm::ToolCall{"read", arguments, "call-7"},
        lm::ToolCall{"list", {}, std::nullopt}});
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].content, "Hel");
  EXPECT_EQ(chunks[0].eventTitle, "生成中");
  EXPECT_FALSE(chunks[0].isDone);
  EXPECT_EQ(chunks[1].content, "lo");
  EXPECT_EQ(chunks[2].eventTitle, "工具调用");
  EXPECT_EQ(chunks[2].content, std::nullopt);
  ASSERT_TRUE(chunks[2].toolCalls);
  // Each call travels in a chunk of its own, while the response lists both together.
  ASSERT_EQ(chunks[2].toolCalls->size(), 1u);

  const auto response = consumer.response("m");
  EXPECT_EQ(response.content, "Hello");
  EXPECT_EQ(response.model, "m");
  ASSERT_TRUE(response.toolCalls);
  ASSERT_EQ(response.toolCalls->size(), 2u);
  const LLMToolCall& read = (*response.toolCalls)[0];
  EXPECT_EQ(read.name, "read");
  // Keys keep the order in which they were set; sorted output would put "lines" first.
  EXPECT_EQ(read.arguments, R"({"path":"a.txt","lines":[1,2]})");
  // The id supplied with the event is not passed on. Each call gets a new UUID, 36 characters long
  // with its hyphens.
  EXPECT_NE(read.id, "call-7");
  EXPECT_EQ(read.id.size(), 36u);
  EXPECT_EQ(read.id, platform::foundation::UUID::parse(read.id)->uuidString());  // canonical upper case
  EXPECT_EQ((*response.toolCalls)[1].arguments, "{}");
  EXPECT_NE((*response.toolCalls)[1].id, read.id);
  // The id is made once and shared: the chunk and the response must agree, or a later tool result
  // could not be matched to its call.
  EXPECT_EQ((*chunks[3].toolCalls)[0], (*response.toolCalls)[1]);
  // Without reasoning pieces the field has no value, rather than an empty string.
  EXPECT_EQ(response.reasoningContent, std::nullopt);
}

// gpt_oss's analysis channel: reasoning chunks beside the text, joined as the response's reasoning.
TEST_F(MLXGenerationConsumerTests, ReasoningPiecesBecomeReasoningChunksAndTheResponsesReasoning) {
  feed({lm::ReasoningPiece{"Think"}, lm::ReasoningPiece{"ing."}, lm::TextPiece{"Answer."}});
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].reasoningContent, "Think");
  // A chunk carries either reasoning or text, and the other field stays unset, so the two streams
  // can't mix.
  EXPECT_EQ(chunks[0].content, std::nullopt);
  EXPECT_EQ(chunks[2].content, "Answer.");
  EXPECT_EQ(chunks[2].reasoningContent, std::nullopt);
  const auto response = consumer.response(std::nullopt);
  EXPECT_EQ(response.content, "Answer.");
  EXPECT_EQ(response.reasoningContent, "Thinking.");
}

TEST_F(MLXGenerationConsumerTests, ArgumentsWithANumberJSONCannotHoldBecomeAnEmptyObject) {
  lm::JSONObject arguments;
  // JSON has no notation for infinity. One such value costs the whole argument object, not just
  // its key.
  arguments.set("x", std::numeric_limits<double>::infinity());
  EXPECT_EQ(MLXGenerationConsumer::argumentsText(arguments), "{}");
}

TEST_F(MLXGenerationConsumerTests, TheLastSummaryCountsAndTheFirstRejectionStays) {
  EXPECT_EQ(consumer.response(std::nullopt), kit_llm::LLMResponse{});  // no summary: no counts, no calls
  lm::GenerationInfo first;
  first.promptTokenCount = 10;
  first.cachedPromptTokenCount = 4;
  first.generationTokenCount = 3;
  lm::GenerationInfo last;
  last.promptTokenCount = 9;
  last.cachedPromptTokenCount = 0;
  last.generationTokenCount = 6;
  last.stopReason = lm::StopReason::length;
  lm::RejectedToolCall one;
  one.reason = lm::RejectionReason::malformedSyntax;
  lm::RejectedToolCall two;
  two.reason = lm::RejectionReason::undeclaredTool;
  feed({first, one});
  EXPECT_EQ(consumer.response(std::nullopt).cachedInputTokenCount, 4);
  // The prompt count leaves out cached tokens, so the reported input is their sum: 10 + 4 = 14.
  EXPECT_EQ(consumer.response(std::nullopt).inputTokenCount, 14);
  feed({two, last});
  const auto response = consumer.response(std::nullopt);
  // The later summary replaces the earlier one instead of adding to it: 9 + 0 = 9, not 23. A
  // cached count of 0 is reported as no value.
  EXPECT_EQ(response.inputTokenCount, 9);
  EXPECT_EQ(response.cachedInputTokenCount, std::nullopt);
  EXPECT_EQ(response.outputTokenCount, 6);
  EXPECT_EQ(response.stopReason, "length");
  EXPECT_EQ(response.toolCalls, std::nullopt);
  // Rejections work the other way round from summaries: the first is kept and the second ignored.
  EXPECT_EQ(consumer.rejection()->reason, lm::RejectionReason::malformedSyntax);
  // Summaries and rejections only change the consumer's own state; neither sends a chunk.
  EXPECT_TRUE(chunks.empty());
}

LLMMessage with(MessageRole role, std::string content) {
  LLMMessage message;
  message.role = role;
  message.content = std::move(content);
  return message;
}

TEST(MLXChatMessageBuilderTests, RolesToolPartsAndImagesFollowTheWholeListsIndexes) {
  LLMMessage assistant = with(MessageRole::assistant, "calling");
  // The four calls cover valid arguments, text that isn't JSON, an empty object, and valid JSON
  // that is not an object.
  assistant.toolCalls = std::vector<LLMToolCall>{{"c1", "first", R"({"a":1})"}, {"c2", "bad", "not json"},
                                                 {"c3", "empty", "{}"}, {"c4", "array", "[1]"}};
  LLMMessage later = with(MessageRole::assistant, "");
  // Uses the id "c1" again, so the tool answer that follows has two candidates for its name.
  later.toolCalls = std::vector<LLMToolCall>{{"c1", "second", "{}"}};
  LLMMessage answer = with(MessageRole::tool, "result");
  answer.toolCallID = "c1";
  LLMMessage unknownAnswer = with(MessageRole::tool, "orphan");
  unknownAnswer.toolCallID = "zz";
  const std::vector<LLMMessage> messages{with(MessageRole::system, "sys"), with(MessageRole::status, "loading"),
                                         with(MessageRole::user, "look"),  assistant,
                                         later,                            answer,
                                         unknownAnswer,                    with(MessageRole::tool, "bare"),
                                         with(MessageRole::error, "oops"), with(MessageRole::user, "plain")};
  // Image keys are positions in the full input list. Key 2 belongs to "look", although that ends
  // up at position 1 once the status message is dropped; the image under key 1 disappears along
  // with that message. Ten messages lose one status and one error, which leaves eight.
  const auto built = MLXChatMessageBuilder::makeMessages(messages, {{2, {"/tmp/2-0.png"}}, {1, {"/tmp/1-0.png"}}});
  ASSERT_EQ(built.size(), 8u);
  EXPECT_EQ(built[0], lm::ChatMessage::system("sys"));
  EXPECT_EQ(built[1], lm::ChatMessage::user("look", {"/tmp/2-0.png"}));
  lm::JSONObject one;
  one.set("a", 1);
  // Arguments that can't be read as an object become an empty one. The call itself stays, so its
  // answer still has something to refer to.
  EXPECT_EQ(built[2].toolCalls, (std::vector<lm::ToolCall>{{"first", one, "c1"}, {"bad", {}, "c2"}, {"empty", {}, "c3"},
                                                           {"array", {}, "c4"}}));
  // The most recent call with the id wins, so the name is "second" and not "first".
  EXPECT_EQ(built[4], lm::ChatMessage::tool("result", "c1", "second"));
  // An id with no matching call is kept and the name left empty; a tool message without any id,
  // checked next, gets no tool result at all.
  EXPECT_EQ(built[5], lm::ChatMessage::tool("orphan", "zz", std::nullopt));
  EXPECT_EQ(built[6].toolResult, std::nullopt);
  EXPECT_EQ(built[7], lm::ChatMessage::user("plain"));
}

// Tokenizer stub whose fixed answers are easy to recognise once forwarded, and whose chat template
// always throws a plain runtime_error.
class TemplateFailing final : public lm::Tokenizing {
 public:
  std::vector<lm::TokenID> encode(std::string_view, bool) const override { return {1, 2}; }
  std::string decode(std::span<const lm::TokenID>, bool) const override { return "text"; }
  std::optional<lm::TokenID> tokenToId(std::string_view) const override { return 7; }
  std::optional<std::string> idToToken(lm::TokenID) const override { return "tok"; }
  std::optional<std::string> bosToken() const override { return "<s>"; }
  std::optional<std::string> eosToken() const override { return "</s>"; }
  std::optional<std::string> unknownToken() const override { return std::nullopt; }
  std::vector<lm::TokenID> applyChatTemplate(const std::vector<lm::JSONObject>&,
                                             const std::optional<std::vector<lm::JSONObject>>&,
                                             const std::optional<lm::JSONObject>&) const override {
    throw std::runtime_error("raise_exception: roles must alternate");
  }
};

TEST(MLXTokenizerBridgeTests, TheAdapterForwardsAndReportsEveryTemplateFailureAsAMissingTemplate) {
  const MLXTokenizerAdapter adapter(std::make_shared<TemplateFailing>());
  EXPECT_EQ(adapter.encode("x", true), (std::vector<lm::TokenID>{1, 2}));
  EXPECT_EQ(adapter.tokenToId("x"), 7);
  EXPECT_EQ(adapter.eosToken(), "</s>");
  try {
    // The stub's runtime_error has to come out as a TokenizerFailure. If nothing is thrown, the
    // next line records the failure; an exception of another type would pass this catch and fail
    // the test as well.
    adapter.applyChatTemplate({}, std::nullopt, std::nullopt);
    ADD_FAILURE();
  } catch (const lm::TokenizerFailure& failure) {
    EXPECT_EQ(failure.kind(), lm::TokenizerFailure::Kind::missingChatTemplate);
  }
}

}  // namespace
}  // namespace kivo::plugin_llm_provider_mlx
