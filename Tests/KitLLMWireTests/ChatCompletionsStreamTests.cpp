#include <gtest/gtest.h>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/ChatCompletions/OpenAICompatibleResponse.hpp"
#include "Platform/Foundation/Encoding.hpp"
#include "WireTestSupport.hpp"

namespace kivo::kit_llm {
namespace {

using namespace testing;

OpenAICompatibleProviderAdapter streamAdapter(bool emptyChunkWhenNoDelta = false, bool functionScopedID = false) {
  return OpenAICompatibleProviderAdapter(
      OpenAICompatibleProviderConfiguration("u", {}, {}, true, emptyChunkWhenNoDelta, functionScopedID, false, {}));
}

std::vector<StreamChunk> parse(std::string_view event, const OpenAICompatibleProviderAdapter& a = streamAdapter()) {
  return a.parseStreamChunks(bytes(event));
}

TEST(ChatCompletionsStreamTest, FramingDoneAndIgnoredLines) {
  for (const char* event : {"data: [DONE]", "data:[DONE]", "event: done\ndata: [DONE]\n"}) {
    const auto chunks = parse(event);
    ASSERT_EQ(chunks.size(), 1u) << event;
    StreamChunk done;
    done.isDone = true;
    EXPECT_EQ(chunks[0], done);
  }
  for (const char* event : {"data:", "event: message", ": keep-alive", "", "data: [1,2]", "id: 4"}) {
    EXPECT_TRUE(parse(event).empty()) << event;
  }
  // Data that is not JSON is a broken stream, not an event to pass over.
  const auto broken = parse("data: not json");
  ASSERT_EQ(broken.size(), 1u);
  ASSERT_TRUE(broken[0].error.has_value());
  EXPECT_EQ(broken[0].error->rfind("解析失败: ", 0), 0u) << *broken[0].error;
  EXPECT_TRUE(parse("data: {\"choices\":[{\"delta\":{\"content\":\"\xFF\"}}]}").empty());  // not UTF-8
}

// A block as the stream's framer hands it over gives the chunks the full parser gives, whatever its
// lines hold.
TEST(ChatCompletionsStreamTest, FramedBlocksReadAsTheFullParserReadsThem) {
  const OpenAICompatibleProviderAdapter adapter = streamAdapter();
  const char* const blocks[] = {
      R"(data: {"id":"c1","choices":[{"index":0,"delta":{"content":"Hi"},"finish_reason":null}]})",
      R"(data:{"id":"c1","choices":[{"delta":{"content":"Hi"}}]}  )",
      R"(data: {"id":"c1","choices":[],"usage":{"prompt_tokens":3,"completion_tokens":2}})",
      // The object goes on in a line that is not data: the data alone is not JSON.
      "data: {\"id\":\"c1\",\n\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}",
      "data: {\"id\":\"c1\"\n,\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}",
      "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n}",
      "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n  ",
      "data: {\"choices\":[{\"delta\":\n{\"content\":\"Hi\"}}]}\ndata: }",
      "data: {\"choices\":[]}\ndata: {\"choices\":[]}",
      "event: x\ndata: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}",
      "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\xC2\xA0",
      "data: [DONE]",
      "data: ",
  };
  for (const char* block : blocks) {
    readFramedTwice(block, [&](std::string_view framed) {
      std::vector<StreamChunk> chunks;
      if (const auto delta = adapter.parseFramedStreamEvent(bytes(framed), chunks)) chunks.push_back(delta->chunk());
      EXPECT_EQ(chunks, adapter.parseStreamChunksWithFullParser(bytes(std::string(framed)))) << block;
    });
  }
}

TEST(ChatCompletionsStreamTest, InStreamErrorWinsOverEverythingElse) {
  const auto chunks =
      parse(R"(data: {"id":"r1","error":{"message":"rate limited"},"choices":[{"delta":{"content":"x"}}]})");
  ASSERT_EQ(chunks.size(), 1u);
  StreamChunk error;
  error.error = "rate limited";
  EXPECT_EQ(chunks[0], error);

  // An "error" without a message text is ignored.
  EXPECT_EQ(parse(R"(data: {"error":{"code":1},"choices":[{"delta":{"content":"x"}}]})").size(), 1u);
}

TEST(ChatCompletionsStreamTest, ReasoningComesBeforeTextAndBothShareUsageAndStopReason) {
  const auto chunks = parse(
      R"(data: {"id":"r1","choices":[{"delta":{"reasoning_content":"hmm","content":"Hi"},"finish_reason":"stop"}],)"
      R"("usage":{"prompt_tokens":10,"completion_tokens":2,"prompt_tokens_details":{"cached_tokens":4}}})");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].eventType, StreamEventType::thinkingDelta);
  EXPECT_EQ(chunks[0].content, "hmm");
  EXPECT_EQ(chunks[1].eventType, StreamEventType::textDelta);
  EXPECT_EQ(chunks[1].content, "Hi");
  for (const auto& chunk : chunks) {
    EXPECT_EQ(chunk.stopReason, "stop");
    EXPECT_EQ(chunk.responseID, "r1");
    EXPECT_EQ(chunk.inputTokens, 10);
    EXPECT_EQ(chunk.outputTokens, 2);
    EXPECT_EQ(chunk.cachedInputTokens, 4);
    EXPECT_EQ(chunk.cacheTotalInputTokens, 10);
    EXPECT_FALSE(chunk.cacheWriteInputTokens);
  }

  // "reasoning" is the fallback; an empty "reasoning_content" text does not fall back.
  EXPECT_EQ(parse(R"(data: {"choices":[{"delta":{"reasoning":"r"}}]})").at(0).content, "r");
  EXPECT_TRUE(parse(R"(data: {"choices":[{"delta":{"reasoning_content":"","reasoning":"r"}}]})").empty());
}

TEST(ChatCompletionsStreamTest, StopReasonOnlyAndPrecedence) {
  auto chunks = parse(R"(data: {"choices":[{"delta":{"content":""},"finish_reason":"stop"}]})");
  ASSERT_EQ(chunks.size(), 1u);
  StreamChunk stop;
  stop.stopReason = "stop";
  EXPECT_EQ(chunks[0], stop);

  chunks = parse(R"(data: {"choices":[{"delta":{"stop_reason":"end_turn"},"finish_reason":"stop"}]})");
  EXPECT_EQ(chunks.at(0).stopReason, "end_turn");

  // A finish reason without a delta object gives no stop reason.
  EXPECT_TRUE(parse(R"(data: {"choices":[{"finish_reason":"stop"}]})").empty());
}

TEST(ChatCompletionsStreamTest, UsageOnlyAndEmptyChunkEvents) {
  auto chunks = parse(
      R"(data: {"id":"r","choices":[],"usage":{"prompt_tokens":7,"completion_tokens":3,"cache_write_tokens":5}})");
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].inputTokens, 7);
  EXPECT_EQ(chunks[0].outputTokens, 3);
  EXPECT_EQ(chunks[0].cacheWriteInputTokens, 5);
  EXPECT_EQ(chunks[0].cachedInputTokens, 0);  // a cache write without a cache read
  EXPECT_EQ(chunks[0].responseID, "r");
  EXPECT_FALSE(chunks[0].eventType);

  EXPECT_TRUE(parse(R"(data: {"choices":[]})").empty());
  chunks = parse(R"(data: {"choices":[]})", streamAdapter(true));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].content, "");
  EXPECT_EQ(chunks[0].eventType, StreamEventType::textDelta);
}

TEST(ChatCompletionsStreamTest, ToolCallsAreReportedByIndexInAscendingOrder) {
  const auto chunks = parse(R"(data: {"choices":[{"delta":{"tool_calls":[)"
                            R"({"index":1,"id":"c2","function":{"name":"write","arguments":""}},)"
                            R"({"index":0,"id":"c1","function":{"name":"read","arguments":"{\"p\""}},)"
                            R"({"index":0,"function":{"arguments":":1}"}},)"
                            R"({"index":2,"type":"function"}]}}]})");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].toolCallIndex, 0);
  EXPECT_EQ(chunks[0].eventType, StreamEventType::contentBlockStart);
  ASSERT_EQ(chunks[0].toolCalls->size(), 1u);  // the arguments-only element is a fragment, not a call
  EXPECT_EQ(chunks[0].toolCalls->at(0), (LLMToolCall{"c1", "read", "{\"p\":1}"}));  // which joins the call
  EXPECT_EQ(chunks[0].partialJson, "{\"p\":1}");                                    // all arguments of the index
  EXPECT_EQ(chunks[1].toolCallIndex, 1);
  EXPECT_EQ(chunks[1].toolCalls->at(0).name, "write");
}

TEST(ChatCompletionsStreamTest, ArgumentsOnlyElementsAreFragments) {
  // With an index: a fragment of that index.
  auto chunks =
      parse(R"(data: {"choices":[{"delta":{"tool_calls":[{"index":3,"function":{"arguments":"{\"a\""}}]}}]})");
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].eventType, StreamEventType::inputJsonDelta);
  EXPECT_EQ(chunks[0].partialJson, "{\"a\"");
  EXPECT_EQ(chunks[0].toolCallIndex, 3);
  EXPECT_FALSE(chunks[0].toolCalls);

  // Without an index (providers that leave it out): the call is named once, then only fragments
  // follow, which must not become calls of their own.
  chunks =
      parse(R"(data: {"choices":[{"delta":{"tool_calls":[{"id":"c1","function":{"name":"read","arguments":""}}]}}]})");
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_FALSE(chunks[0].toolCallIndex);
  EXPECT_EQ(chunks[0].toolCalls->at(0).id, "c1");
  for (const char* fragment : {R"({\"path\":)", R"(\"a.txt\"})"}) {
    chunks = parse(std::string(R"(data: {"choices":[{"delta":{"tool_calls":[{"function":{"arguments":")") + fragment +
                   R"("}}]}}]})");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_FALSE(chunks[0].toolCalls);
    EXPECT_EQ(chunks[0].eventType, StreamEventType::inputJsonDelta);
    EXPECT_FALSE(chunks[0].toolCallIndex);
  }

  // Empty ids and names name nothing either.
  chunks = parse(
      R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"","function":{"name":"","arguments":"x"}}]}}]})");
  EXPECT_FALSE(chunks.at(0).toolCalls);
}

TEST(ChatCompletionsStreamTest, ToolCallEdgeForms) {
  // Two named elements at one index: both calls, with the arguments of both.
  auto chunks = parse(R"(data: {"choices":[{"delta":{"tool_calls":[)"
                      R"({"index":0,"id":"a","function":{"name":"n","arguments":"1"}},)"
                      R"({"index":0,"id":"b","function":{"name":"n","arguments":"2"}}]}}]})");
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].toolCalls, (std::vector<LLMToolCall>{{"a", "n", "1"}, {"b", "n", "2"}}));
  EXPECT_EQ(chunks[0].partialJson, "12");

  // Fragments ahead of an index's first call continue an earlier call: a chunk of their own first.
  chunks = parse(R"(data: {"choices":[{"delta":{"tool_calls":[)"
                 R"({"index":0,"function":{"arguments":"1"}},{"index":0,"function":{"arguments":"}"}},)"
                 R"({"index":0,"id":"b","function":{"name":"n","arguments":"{"}}]}}]})");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].eventType, StreamEventType::inputJsonDelta);
  EXPECT_EQ(chunks[0].partialJson, "1}");
  EXPECT_EQ(chunks[0].toolCallIndex, 0);
  EXPECT_EQ(chunks[1].toolCalls, (std::vector<LLMToolCall>{{"b", "n", "{"}}));
  EXPECT_EQ(chunks[1].toolCallIndex, 0);

  // An element without "function" is skipped.
  EXPECT_TRUE(parse(R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a"}]}}]})").empty());

  // An id inside "function" counts only when the configuration accepts it.
  const std::string scoped =
      R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"id":"f1","name":"n"}}]}}]})";
  EXPECT_EQ(parse(scoped).at(0).toolCalls->at(0).id, "");
  EXPECT_EQ(parse(scoped, streamAdapter(false, true)).at(0).toolCalls->at(0).id, "f1");
}

TEST(ChatCompletionsStreamTest, ImagesAndRefusals) {
  const std::string png = platform::foundation::base64Encode(platform::foundation::asBytes("png-bytes"));
  auto chunks = parse(R"(data: {"choices":[{"delta":{"images":[)"
                      R"({"image_url":{"url":"data:;base64,)" +
                      png +
                      R"("}},)"
                      R"({"image_url":{"url":"data:image/webp;base64,)" +
                      png +
                      R"("}},)"
                      R"({"image_url":{"url":"https://example.com/a.png"}},)"
                      R"({"image_url":{"url":"data:image/png,raw"}}]}}]})");
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].images->size(), 2u);
  EXPECT_EQ(chunks[0].images->at(0), image("png-bytes", "image/png"));
  EXPECT_EQ(chunks[0].images->at(1).mimeType, "image/webp");
  EXPECT_EQ(chunks[0].eventType, StreamEventType::textDelta);

  // A list holding anything but objects gives no images.
  EXPECT_TRUE(
      parse(R"(data: {"choices":[{"delta":{"images":[1,{"image_url":{"url":"data:;base64,AA=="}}]}}]})").empty());

  chunks = parse(R"(data: {"choices":[{"delta":{"refusal":"I can't help with that"}}]})");
  EXPECT_EQ(chunks.at(0).content, "I can't help with that");
  EXPECT_EQ(chunks.at(0).eventType, StreamEventType::textDelta);
}

// A recorded stream from a provider that sends no "index", folded the way the provider's
// accumulator folds chunks: one call, not one per fragment.
TEST(ChatCompletionsStreamTest, IndexLessStreamAssemblesOneCall) {
  const char* events[] = {
      R"(data: {"id":"r","choices":[{"delta":{"role":"assistant","content":""}}]})",
      R"(data: {"id":"r","choices":[{"delta":{"tool_calls":[{"id":"call_1","type":"function","function":{"name":"read_file","arguments":""}}]}}]})",
      R"(data: {"id":"r","choices":[{"delta":{"tool_calls":[{"function":{"arguments":"{\"pa"}}]}}]})",
      R"(data: {"id":"r","choices":[{"delta":{"tool_calls":[{"function":{"arguments":"th\":\"a\"}"}}]}}]})",
      R"(data: {"id":"r","choices":[{"delta":{},"finish_reason":"tool_calls"}]})",
      "data: [DONE]",
  };
  std::vector<LLMToolCall> calls;
  bool done = false;
  for (const char* event : events) {
    for (const StreamChunk& chunk : parse(event)) {
      done = done || chunk.isDone;
      if (chunk.toolCalls) {
        for (const auto& c : *chunk.toolCalls) calls.push_back(c);
      } else if (chunk.partialJson && !calls.empty()) {
        calls.back().arguments += *chunk.partialJson;
      }
    }
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (LLMToolCall{"call_1", "read_file", R"({"path":"a"})"}));
  EXPECT_TRUE(done);
}

TEST(ChatCompletionsResponseTest, ReadsTheFirstChoice) {
  OpenAICompatibleProviderAdapter a = streamAdapter();
  const auto parsed = a.parseResponse(
      bytes(R"({"id":"r9","choices":[{"message":{"content":null,"refusal":"no","reasoning":"why",)"
            R"("tool_calls":[{"id":"c1","type":"function","function":{"name":"read_file_x","arguments":"{}"}}]},)"
            R"("finish_reason":"tool_calls"},{"message":{"content":"ignored"}}],)"
            R"("usage":{"prompt_tokens":120,"completion_tokens":7,"prompt_tokens_details":{"cached_tokens":100}}})"),
      OpenAICompatibleProviderAdapter::ReverseMap{{"read_file_x", "read file x"}});
  EXPECT_EQ(parsed.content, "no");
  EXPECT_EQ(parsed.reasoningContent, "why");
  ASSERT_TRUE(parsed.toolCalls);
  EXPECT_EQ(parsed.toolCalls->at(0), (LLMToolCall{"c1", "read file x", "{}"}));
  EXPECT_EQ(parsed.responseID, "r9");
  EXPECT_EQ(parsed.stopReason, "tool_calls");
  EXPECT_EQ(parsed.tokenUsage, (ResponseTokenUsage::Counts{120, 7, 100, std::nullopt, 120}));
  EXPECT_FALSE(parsed.images);
  EXPECT_EQ(a.responseParseCounter->count(), 1);
}

TEST(ChatCompletionsResponseTest, Failures) {
  OpenAICompatibleProviderAdapter a = streamAdapter();
  const auto failure = [&](std::string_view body) -> std::string {
    try {
      (void)a.parseResponse(bytes(body), std::nullopt);
      return "no failure";
    } catch (const OpenAICompatibleProviderError& error) {
      return std::string("provider: ") + error.what();
    } catch (const platform::json::JsonError&) {
      return "reading";
    }
  };
  EXPECT_EQ(failure(R"({"choices":[]})"), "provider: No choices in response");
  EXPECT_EQ(failure(R"({"error":{"message":"bad key"}})"), "provider: bad key");
  EXPECT_EQ(failure(R"({"choices":[{"message":{"content":[{"type":"text"}]}}]})"), "reading");
  EXPECT_EQ(failure(R"({"choices":[{"message":{"tool_calls":[{"function":{"name":"n","arguments":"{}"}}]}}]})"),
            "reading");
  EXPECT_EQ(failure(R"({"choices":[{"message":{}}],"usage":{"prompt_tokens":"5"}})"), "reading");
  EXPECT_EQ(failure("<html>bad gateway</html>"), "reading");
  EXPECT_EQ(failure(R"({"choices":[{"message":{}}]})"), "no failure");
  EXPECT_EQ(a.responseParseCounter->count(), 7);  // every call records one parse
}

}  // namespace
}  // namespace kivo::kit_llm
