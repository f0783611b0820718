#include <gtest/gtest.h>

#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Messages/AnthropicCompatibleResponse.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "WireTestSupport.hpp"

namespace kivo::kit_llm {
namespace {

using namespace testing;

const AnthropicCompatibleProviderAdapter& streamAdapter() {
  static const AnthropicCompatibleProviderAdapter instance(
      AnthropicCompatibleProviderConfiguration{"u", {}, {}, "2023-06-01", 8192, false});
  return instance;
}

std::optional<StreamChunk> parse(std::string_view event) { return streamAdapter().parseStreamChunk(bytes(event)); }

TEST(MessagesStreamTest, EventLineWinsOverTheDataType) {
  const std::string event = "event: message_stop\ndata: {\"type\":\"ping\"}";
  const auto chunk = parse(event);
  ASSERT_TRUE(chunk);
  EXPECT_TRUE(chunk->isDone);
  EXPECT_EQ(chunk->eventType, StreamEventType::messageStop);
  EXPECT_EQ(chunk->rawEvent, event);

  EXPECT_EQ(parse(R"(data: {"type":"ping"})")->eventType, StreamEventType::ping);
  EXPECT_EQ(parse(R"(data: {"type":"something_new"})")->eventType, StreamEventType::unknown);
  EXPECT_EQ(parse(R"(data: {"no":"type"})")->eventType, StreamEventType::unknown);
}

TEST(MessagesStreamTest, DataLinesJoinAndFramingEdges) {
  const auto joined = parse("event: content_block_delta\ndata: {\"index\":0,\ndata: \"delta\":{\"text\":\"Hi\"}}");
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->content, "Hi");

  const auto done = parse("data: [DONE]");
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->isDone);
  EXPECT_EQ(done->eventType, StreamEventType::messageStop);
  EXPECT_EQ(done->rawEvent, "data: [DONE]");

  for (const char* event : {": comment\n: another", "data:", "event: ping", "  data: {\"type\":\"ping\"}", "data: [1]",
                            "data: {\"type\":\"ping\"}\xFF"}) {
    EXPECT_FALSE(parse(event)) << event;
  }
}

// A block as the stream's framer hands it over gives the chunk the full parser gives, whatever its
// lines hold.
TEST(MessagesStreamTest, FramedBlocksReadAsTheFullParserReadsThem) {
  const char* const blocks[] = {
      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"text\":\"Hi\"}}",
      "event:  ping \ndata:{\"type\":\"ping\"} ",
      "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":2}}",
      // The object goes on in a line that is not data: the data alone is not JSON.
      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\n\"delta\":{\"text\":\"Hi\"}}",
      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\"\n,\"index\":0,\"delta\":{\"text\":\"Hi\"}}",
      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"Hi\"}}\n}",
      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"Hi\"}}\n  ",
      "event: content_block_delta\ndata: {\"index\":0,\ndata: \"delta\":{\"text\":\"Hi\"}}",
      "event: ping\nevent: message_stop\ndata: {\"type\":\"ping\"}",
      "data: {\"type\":\"ping\"}\nevent: message_stop",
      "event: ping\xC2\xA0\ndata: {\"type\":\"ping\"}\xC2\xA0",
      "event: ping",
      "data: [DONE]",
      "data: ",
  };
  for (const char* block : blocks) {
    readFramedTwice(block, [&](std::string_view framed) {
      std::optional<StreamChunk> chunk;
      if (const auto delta = streamAdapter().parseFramedStreamEvent(bytes(framed), chunk)) chunk = delta->chunk();
      std::optional<StreamChunk> expected = streamAdapter().parseStreamChunkWithFullParser(bytes(std::string(framed)));
      if (expected) expected->rawEvent.reset();
      EXPECT_EQ(chunk, expected) << block;
    });
  }
}

TEST(MessagesStreamTest, ContentBlockDeltas) {
  struct Case {
    const char* delta;
    StreamEventType type;
    std::optional<std::string> content;
    std::optional<std::string> partialJson;
    std::optional<std::int64_t> index;
    std::optional<std::string> signature;
  };
  const Case cases[] = {
      {R"({"type":"text_delta","text":"Hi"})", StreamEventType::textDelta, "Hi", {}, {}, {}},
      {R"({"type":"text_delta","text":""})", StreamEventType::textDelta, "", {}, {}, {}},
      {R"({"type":"thinking_delta","thinking":"hmm"})", StreamEventType::thinkingDelta, "hmm", {}, {}, {}},
      {R"({"type":"input_json_delta","partial_json":"{\"a\""})", StreamEventType::inputJsonDelta, {}, "{\"a\"", 1, {}},
      {R"({"type":"signature_delta","signature":"sig"})", StreamEventType::signatureDelta, {}, {}, {}, "sig"},
      {R"({"type":"signature_delta","signature":7})", StreamEventType::signatureDelta, {}, {}, {}, {}},
      {R"({"type":"citations_delta"})", StreamEventType::contentBlockDelta, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const auto chunk = parse(std::string(R"(data: {"type":"content_block_delta","index":1,"delta":)") + c.delta + "}");
    ASSERT_TRUE(chunk) << c.delta;
    EXPECT_EQ(chunk->eventType, c.type) << c.delta;
    EXPECT_EQ(chunk->content, c.content) << c.delta;
    EXPECT_EQ(chunk->partialJson, c.partialJson) << c.delta;
    EXPECT_EQ(chunk->toolCallIndex, c.index) << c.delta;
    EXPECT_EQ(chunk->thinkingSignature, c.signature) << c.delta;
  }
}

TEST(MessagesStreamTest, ContentBlockStartsAndStops) {
  auto chunk = parse(
      R"(data: {"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"t1","name":"read","input":{}}})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->eventType, StreamEventType::contentBlockStart);
  EXPECT_EQ(chunk->toolCalls, (std::vector<LLMToolCall>{{"t1", "read", "{}"}}));
  EXPECT_EQ(chunk->toolCallIndex, 2);

  chunk = parse(
      R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"redacted_thinking","data":"opaque"}})");
  EXPECT_EQ(chunk->redactedThinkingData, "opaque");
  chunk = parse(R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":"Hello"}})");
  EXPECT_EQ(chunk->content, "Hello");
  EXPECT_FALSE(chunk->toolCallIndex);
  chunk = parse(R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"t1"}})");
  EXPECT_FALSE(chunk->toolCalls);

  chunk = parse(R"(data: {"type":"content_block_stop","index":2})");
  EXPECT_EQ(chunk->eventType, StreamEventType::contentBlockStop);
  EXPECT_EQ(chunk->toolCallIndex, 2);
}

TEST(MessagesStreamTest, MessageStartAndDeltaCarryUsageAndStopReason) {
  auto chunk = parse(
      R"(data: {"type":"message_start","message":{"id":"msg_1","usage":{"input_tokens":10,"cache_creation_input_tokens":5}}})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->responseID, "msg_1");
  EXPECT_EQ(chunk->inputTokens, 10);
  EXPECT_EQ(chunk->cacheWriteInputTokens, 5);
  EXPECT_EQ(chunk->cachedInputTokens, 0);
  EXPECT_EQ(chunk->cacheTotalInputTokens, 15);

  chunk = parse(R"(data: {"type":"message_start","message":{"id":"msg_1"}})");
  EXPECT_FALSE(chunk->inputTokens || chunk->cachedInputTokens || chunk->cacheWriteInputTokens ||
               chunk->cacheTotalInputTokens);

  chunk = parse(R"(event: message_delta
data: {"type":"message_delta","delta":{"stop_reason":null},"stop_reason":"end_turn","usage":{"output_tokens":42,"cache_read_input_tokens":100}})");
  EXPECT_EQ(chunk->eventType, StreamEventType::messageDelta);
  EXPECT_EQ(chunk->stopReason, "end_turn");
  EXPECT_EQ(chunk->outputTokens, 42);
  EXPECT_EQ(chunk->cachedInputTokens, 100);
  EXPECT_EQ(chunk->cacheTotalInputTokens, 100);
  EXPECT_FALSE(chunk->inputTokens);

  // Huge cache counts saturate instead of wrapping around.
  chunk = parse(
      R"(data: {"type":"message_delta","usage":{"input_tokens":9223372036854775807,"cache_read_input_tokens":10}})");
  EXPECT_EQ(chunk->cacheTotalInputTokens, std::numeric_limits<std::int64_t>::max());
}

TEST(MessagesStreamTest, ErrorsBecomeErrorChunks) {
  auto chunk = parse(R"(event: error
data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->error, "Overloaded");
  EXPECT_EQ(chunk->errorStatusCode, 529);
  EXPECT_EQ(chunk->eventType, StreamEventType::unknown);

  chunk = parse(R"(data: {"type":"error","error":{"type":"api_error","message":"Internal"}})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->error, "Internal");
  EXPECT_FALSE(chunk->errorStatusCode);

  chunk = parse(R"(data: {"type":"error","error":{"type":"overloaded_error"}})");
  EXPECT_FALSE(chunk->error);
  EXPECT_EQ(chunk->eventType, StreamEventType::unknown);

  const std::string longEvent = "data: " + std::string(594, 'x');  // 600 characters, not JSON
  chunk = parse(longEvent);
  ASSERT_TRUE(chunk && chunk->error);
  EXPECT_TRUE(chunk->error->starts_with("解析失败: ")) << *chunk->error;
  EXPECT_TRUE(chunk->error->ends_with("\n原始响应: " + longEvent.substr(0, 500) + "...")) << *chunk->error;
  EXPECT_EQ(chunk->eventType, StreamEventType::unknown);

  chunk = parse("data: \xC3\xA9t\xC3\xA9");  // not JSON, and the parser stops inside a character
  ASSERT_TRUE(chunk && chunk->error);
  EXPECT_TRUE(platform::unicode::isValidUTF8(*chunk->error)) << *chunk->error;

  chunk = parse("data: 42");
  ASSERT_TRUE(chunk && chunk->error);
  EXPECT_TRUE(chunk->error->ends_with("原始响应: data: 42"));

  // Nesting past the parser's limit is reported, not followed.
  chunk = parse("data: " + std::string(5000, '[') + std::string(5000, ']'));
  ASSERT_TRUE(chunk && chunk->error);
}

TEST(MessagesStreamTest, WholeBodyInPlaceOfAStream) {
  const std::string body = R"({"id":"msg_9","content":[{"type":"text","text":"All "},{"type":"text","text":"done"}],)"
                           R"("stop_reason":"end_turn","usage":{"input_tokens":3,"output_tokens":2}})";
  const auto chunk = parse(body);
  ASSERT_TRUE(chunk);
  EXPECT_TRUE(chunk->isDone);
  EXPECT_EQ(chunk->eventType, StreamEventType::textDelta);
  EXPECT_EQ(chunk->content, "All done");
  EXPECT_EQ(chunk->responseID, "msg_9");
  EXPECT_EQ(chunk->inputTokens, 3);
  EXPECT_EQ(chunk->cacheTotalInputTokens, 3);
  EXPECT_EQ(chunk->rawEvent, body);

  EXPECT_FALSE(parse(R"({"content":[{"type":"thinking","thinking":"only thoughts"}]})"));
  // Bad data never fails the stream: a body that is no answer gives no chunk.
  EXPECT_FALSE(parse(R"({"content":"not a list"})"));
  EXPECT_FALSE(parse(R"({"unrelated":true})"));
  // A server error sent whole still fails the request.
  EXPECT_THROW((void)parse(R"({"type":"error","error":{"type":"api_error","message":"boom"}})"),
               AnthropicCompatibleProviderError);
}

TEST(MessagesResponseTest, ReadsBlocksInOrder) {
  const auto parsed =
      streamAdapter().parseResponse(bytes(R"({"id":"m1","stop_reason":"tool_use","content":[
        {"type":"text","text":"a"},
        {"type":"thinking","thinking":"t1","signature":""},
        {"type":"text","text":"b"},
        {"type":"thinking","thinking":"t2","signature":"sig"},
        {"type":"redacted_thinking","data":"opaque"},
        {"type":"redacted_thinking","data":""},
        {"type":"tool_use","id":"c1","name":"read_file","input":{"path":"x","n":2.0}},
        {"type":"tool_use","id":"c2","name":"no_input"},
        {"type":"server_tool_use","id":"c3","name":"n","input":{}}],
        "usage":{"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":100,"cache_creation_input_tokens":20}})"),
                                    AnthropicCompatibleProviderAdapter::ReverseMap{{"read_file", "Read File"}});
  EXPECT_EQ(parsed.content, "ab");
  EXPECT_EQ(parsed.reasoningContent, "t1t2");
  EXPECT_EQ(parsed.thinkingSignature, "sig");
  EXPECT_EQ(parsed.redactedThinking, (std::vector<LLMRedactedThinkingBlock>{{"opaque"}}));
  ASSERT_TRUE(parsed.toolCalls);
  EXPECT_EQ(parsed.toolCalls->size(), 1u);
  EXPECT_EQ(parsed.toolCalls->at(0), (LLMToolCall{"c1", "Read File", R"({"n":2,"path":"x"})"}));
  EXPECT_EQ(parsed.responseID, "m1");
  EXPECT_EQ(parsed.stopReason, "tool_use");
  EXPECT_EQ(parsed.cacheTotalInputTokens, 130);
  EXPECT_EQ(parsed.tokenUsage, (ResponseTokenUsage::Counts{10, 5, 100, 20, 130}));

  const auto bare = streamAdapter().parseResponse(
      bytes(R"({"content":[{"type":"thinking","thinking":"x","signature":""}]})"), std::nullopt);
  EXPECT_FALSE(bare.thinkingSignature);
  EXPECT_FALSE(bare.toolCalls);
  EXPECT_EQ(bare.tokenUsage, ResponseTokenUsage::Counts{});
}

TEST(MessagesResponseTest, Failures) {
  EXPECT_THROW((void)streamAdapter().parseResponse(bytes(R"({"error":{"message":"invalid x-api-key"}})"), std::nullopt),
               AnthropicCompatibleProviderError);
  for (const char* body : {R"({"content":[{"text":"no type"}]})", R"({"content":[],"id":5})",
                           R"({"content":[{"type":"tool_use","input":[]}]})", "not json"}) {
    EXPECT_THROW((void)streamAdapter().parseResponse(bytes(body), std::nullopt), platform::json::JsonError) << body;
  }
}

}  // namespace
}  // namespace kivo::kit_llm
