#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/StreamingAccumulator.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm {
namespace {

namespace async = platform::async;

StreamChunk text(std::string content) { return StreamChunk{.content = std::move(content)}; }
StreamChunk stop(std::string reason = "stop") { return StreamChunk{.stopReason = std::move(reason)}; }
StreamChunk calls(std::vector<LLMToolCall> toolCalls, std::optional<std::int64_t> index = std::nullopt) {
  return StreamChunk{.toolCalls = std::move(toolCalls), .toolCallIndex = index};
}
StreamChunk fragment(std::string json, std::optional<std::int64_t> index = std::nullopt) {
  return StreamChunk{.partialJson = std::move(json), .toolCallIndex = index};
}
StreamChunk blockStop(std::int64_t index) {
  return StreamChunk{.toolCallIndex = index, .eventType = StreamEventType::contentBlockStop};
}

// Folds chunks one by one and records every emitted piece.
class StreamingAccumulatorTest : public ::testing::Test {
 protected:
  bool feed(StreamChunk chunk) {
    auto handle = async::spawn(accumulator.apply(std::move(chunk), collect));
    main.runUntilIdle();
    return handle.result();
  }
  void feedAll(std::vector<StreamChunk> chunks) {
    for (auto& chunk : chunks) EXPECT_TRUE(feed(std::move(chunk)));
  }

  std::vector<std::string> emittedTexts() const {
    std::vector<std::string> texts;
    for (const auto& piece : emitted) {
      if (piece.content) texts.push_back("content:" + *piece.content);
      if (piece.reasoningContent) texts.push_back("reasoning:" + *piece.reasoningContent);
    }
    return texts;
  }
  std::vector<LLMToolCall> emittedCalls() const {
    std::vector<LLMToolCall> result;
    for (const auto& piece : emitted) {
      if (!piece.toolCalls) continue;
      EXPECT_EQ(piece.toolCalls->size(), 1u);  // one call per emitted chunk
      result.insert(result.end(), piece.toolCalls->begin(), piece.toolCalls->end());
    }
    return result;
  }

  async::ScopedMainActor main;
  StreamingAccumulator accumulator;
  std::vector<LLMStreamChunk> emitted;
  StreamingAccumulator::ChunkHandler collect = [this](LLMStreamChunk piece) -> async::Task<void> {
    emitted.push_back(std::move(piece));
    co_return;
  };
};

TEST_F(StreamingAccumulatorTest, TextDeltasAndAStopReasonMakeTheResponse) {
  feedAll({text("Hel"), text("lo"), stop("end_turn")});
  EXPECT_TRUE(accumulator.finished);
  EXPECT_EQ(emittedTexts(), (std::vector<std::string>{"content:Hel", "content:lo"}));
  const LLMResponse response = accumulator.makeResponse("m-1");
  EXPECT_EQ(response.content, "Hello");
  EXPECT_EQ(response.model, "m-1");
  EXPECT_EQ(response.stopReason, "end_turn");
  EXPECT_EQ(response.toolCalls, std::nullopt);
  EXPECT_EQ(response.reasoningContent, std::nullopt);
  EXPECT_EQ(response.redactedThinking, std::nullopt);
  EXPECT_EQ(response.images, std::nullopt);
  EXPECT_EQ(response.rawStreamEventsJSON, "[]");
}

TEST_F(StreamingAccumulatorTest, ReasoningIsEmittedOnlyForThinkingDeltas) {
  feedAll({StreamChunk{.content = "answer", .reasoningContent = "quiet thought"},
           StreamChunk{.content = "", .eventType = StreamEventType::thinkingDelta},
           StreamChunk{.content = " loud", .eventType = StreamEventType::thinkingDelta}, StreamChunk{.content = ""},
           stop()});
  EXPECT_EQ(emittedTexts(), (std::vector<std::string>{"content:answer", "reasoning:", "reasoning: loud"}));
  const LLMResponse response = accumulator.makeResponse("m");
  EXPECT_EQ(response.content, "answer");
  EXPECT_EQ(response.reasoningContent, "quiet thought loud");
}

TEST_F(StreamingAccumulatorTest, LaterValuesReplaceEarlierOnesAndListsGrow) {
  const MessageImage png{platform::foundation::toBytes("png"), "image/png"};
  feedAll({
      StreamChunk{.rawEvent = "e1",
                  .inputTokens = 10,
                  .cachedInputTokens = 4,
                  .responseID = "r1",
                  .redactedThinkingData = "opaque-1",
                  .thinkingSignature = "sig-1"},
      StreamChunk{.rawEvent = "e2",
                  .inputTokens = 12,
                  .outputTokens = 3,
                  .cacheWriteInputTokens = 2,
                  .cacheTotalInputTokens = 18,
                  .responseID = "r2",
                  .redactedThinkingData = "",
                  .thinkingSignature = "",
                  .redactedThinkingBlocks = std::vector<std::string>{"opaque-2", "", "opaque-3"},
                  .images = std::vector<MessageImage>{png}},
      stop(),
  });
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].images, std::vector<MessageImage>{png});
  const LLMResponse response = accumulator.makeResponse("m");
  EXPECT_EQ(response.inputTokenCount, 12);
  EXPECT_EQ(response.outputTokenCount, 3);
  EXPECT_EQ(response.cachedInputTokenCount, 4);  // not repeated by the second chunk: kept
  EXPECT_EQ(response.cacheWriteInputTokenCount, 2);
  EXPECT_EQ(response.cacheTotalInputTokenCount, 18);
  EXPECT_EQ(response.responseID, "r2");
  EXPECT_EQ(response.thinkingSignature, "sig-1");  // an empty signature does not replace it
  EXPECT_EQ(response.redactedThinking,
            (std::vector<LLMRedactedThinkingBlock>{{"opaque-1"}, {"opaque-2"}, {"opaque-3"}}));
  EXPECT_EQ(response.images, std::vector<MessageImage>{png});
  EXPECT_EQ(response.rawStreamEventsJSON, R"(["e1","e2"])");
}

// The response taken out of a spent accumulator is the one made from it while it lives, for streams
// that give every field of the response a value.
TEST(StreamingAccumulatorResponseTest, ASpentAccumulatorGivesTheResponseItWouldMakeLiving) {
  const MessageImage png{platform::foundation::toBytes("png"), "image/png"};
  const std::string pastBound(LLMToolCall::maximumArgumentBytes + 1, 'a');
  const std::vector<std::vector<StreamChunk>> streams = {
      {text("Hel"), StreamChunk{.content = " thought", .eventType = StreamEventType::thinkingDelta}, text("lo"),
       stop("end_turn")},
      {StreamChunk{.rawEvent = "e1",
                   .inputTokens = 10,
                   .responseID = "r1",
                   .redactedThinkingData = "opaque-1",
                   .thinkingSignature = "sig-1",
                   .reasoningContent = "quiet"},
       StreamChunk{.rawEvent = "e\"2\n", .outputTokens = 3, .images = std::vector<MessageImage>{png}}, stop()},
      {calls({{"big", "write", ""}}, 0), fragment("{\"text\":\"", 0), fragment(pastBound, 0), fragment("\"}", 0),
       calls({{"small", "read", ""}}, 1), fragment("{\"path\":\"a\"}", 1), stop("tool_use")},
  };
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    StreamingAccumulator accumulator;
    for (StreamChunk chunk : streams[i]) ASSERT_TRUE(accumulator.fold(chunk, false));
    const LLMResponse living = accumulator.makeResponse("m");
    EXPECT_EQ(std::move(accumulator).makeResponse("m"), living);
  }
}

// The raw events are written as the JSON library writes an array of strings.
TEST_F(StreamingAccumulatorTest, RawEventsAreWrittenAsTheJSONLibraryWritesThem) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  const std::vector<std::vector<std::string>> cases = {
      {"event: ping\ndata: {\"type\":\"ping\"}", "data: {\"a\":\"q\\\"b\\\\n\"}\r\n", "", "/ \x7f é中😀"},
      {controls + "end", "abcdefgh\"ijklmno\\pqrstuvwxyz0123456789\x01", "a plain text of some length, no escape"},
      {"not UTF-8 \xFF\xC0 here", "fine"},
      // Larger than the pieces the array is written in, and then many that fill several of them.
      {std::string(70'000, 'x') + "\"", "next"},
      std::vector<std::string>(3'000, "event: content_block_delta\ndata: {\"text\":\"a \\\"b\\\" c\"}"),
      // Events up to the length up to which an event is written in one pass, every byte of them
      // escaped at the greatest length (six bytes a byte), of many lengths in a row so that pieces
      // fill up to their last bytes; and a long event that is not UTF-8.
      [] {
        std::vector<std::string> events;
        for (std::size_t i = 0; i < 400; ++i) events.emplace_back(512 - i * 7 % 200, '\x01');
        return events;
      }(),
      {std::string(511, '\x02'), std::string(513, '\x03'), std::string(512, '"'), std::string(513, '\\')},
      {std::string(600, 'y') + "\xFF", std::string(512, 'z') + "\xC0", "after"},
  };
  // Random texts of quotes, backslashes, control characters, UTF-8 and plain bytes, at every
  // length around the sixteen and thirty-two bytes taken at a time; every other round with no
  // control character but those with a short escape, as most events are.
  std::vector<std::vector<std::string>> allCases = cases;
  const std::vector<std::string> parts = {"\"", "\\", "\n", "\x01", "\x1f", "a", "b", "é", "😀", " ", "{", "\x7f"};
  const std::vector<std::string> shortEscapeParts = {"\"", "\\", "\n", "\t", "\r", "\b", "\f",
                                                     "a",  "b",  "é",  "😀",  " ",  "{",  "\x7f"};
  std::mt19937 random(5);
  for (int round = 0; round < 400; ++round) {
    const std::vector<std::string>& from = round % 2 == 0 ? parts : shortEscapeParts;
    std::vector<std::string> events;
    for (int e = 0; e < 3; ++e) {
      std::string event;
      const std::size_t length = random() % 80;
      while (event.size() < length) event += from[random() % from.size()];
      events.push_back(std::move(event));
    }
    allCases.push_back(std::move(events));
  }
  for (const auto& events : allCases) {
    // Each event as a chunk's own raw event, and as the text a caller hands over with the chunk.
    StreamingAccumulator applied;
    StreamingAccumulator folded;
    for (const std::string& event : events) {
      auto handle = async::spawn(applied.apply(StreamChunk{.rawEvent = event}, collect));
      main.runUntilIdle();
      ASSERT_TRUE(handle.result());
      StreamChunk chunk;
      ASSERT_TRUE(folded.fold(chunk, true, event));
    }
    applied.finished = true;
    folded.finished = true;
    const std::string expected = platform::json::dump(platform::json::Json(events));
    const auto living = applied.makeResponse("m").rawStreamEventsJSON;
    EXPECT_EQ(living, expected);
    EXPECT_EQ(folded.makeResponse("m").rawStreamEventsJSON, expected);
    // What a living accumulator takes in later is not in the response it made before.
    StreamChunk later;
    ASSERT_TRUE(applied.fold(later, true, "later \"event\""));
    EXPECT_EQ(living, expected);
    // A spent accumulator hands its pieces over as they stand.
    const auto spent = std::move(folded).makeResponse("m").rawStreamEventsJSON;
    ASSERT_TRUE(spent);
    EXPECT_EQ(spent->text(), expected);
  }
}

// A text delta folded without its chunk does what its chunk does: the same text, pieces, response
// id and raw events (none in the chat-completions format), and nothing once the stream failed.
TEST(StreamingAccumulatorTextDeltaTest, FoldsAsItsChunk) {
  const StreamTextDelta deltas[] = {{"Hi", false},        {"", false},        {"hmm", true, "r1"}, {"", true},
                                    {"a \"b\"\n", false}, {"x", false, "r1"}, {"y", false, "r2"},  {"z", true}};
  for (const bool keepsRawEvents : {true, false}) {
    SCOPED_TRACE(keepsRawEvents);
    StreamingAccumulator byDelta;
    StreamingAccumulator byChunk;
    const auto pieces = [](const StreamingAccumulator& accumulator) {
      std::vector<std::string> described;
      for (const LLMStreamChunk& piece : accumulator.pending) {
        described.push_back(piece.content.value_or("-") + "|" + piece.reasoningContent.value_or("-"));
      }
      return described;
    };
    for (int failed = 0; failed < 2; ++failed) {
      for (const StreamTextDelta& delta : deltas) {
        const std::string raw = "event: " + std::string(delta.text);
        StreamChunk chunk = delta.chunk();
        EXPECT_EQ(keepsRawEvents ? byDelta.fold(delta, true, raw) : byDelta.fold(delta, true),
                  keepsRawEvents ? byChunk.fold(chunk, true, raw) : byChunk.fold(chunk, true));
        EXPECT_EQ(pieces(byDelta), pieces(byChunk)) << delta.text;
        EXPECT_EQ(byDelta.responseID, byChunk.responseID) << delta.text;
      }
      EXPECT_EQ(byDelta.content, byChunk.content);
      EXPECT_EQ(byDelta.reasoningContent, byChunk.reasoningContent);
      EXPECT_EQ(byDelta.rawStreamEventCount, byChunk.rawStreamEventCount);
      if (failed == 0) {
        byDelta.finished = byChunk.finished = true;
        EXPECT_EQ(byDelta.makeResponse("m"), byChunk.makeResponse("m"));
        EXPECT_EQ(byDelta.content, "Hia \"b\"\nxy");
        EXPECT_EQ(byDelta.reasoningContent, "hmmz");
        EXPECT_EQ(byDelta.responseID, "r2");
        EXPECT_EQ(byDelta.rawStreamEventCount, keepsRawEvents ? std::size(deltas) : 0u);
        StreamChunk error{.error = "gone"};
        byDelta.fold(error, true);
        byChunk.fold(error, true);
      }
    }
    EXPECT_FALSE(keepsRawEvents ? byDelta.fold(deltas[2], true, "late") : byDelta.fold(deltas[2], true));
    EXPECT_TRUE(byDelta.pending.empty());
    EXPECT_EQ(byDelta.responseID, "r2");
  }
}

// A delta's piece is its text alone whatever the handler did with the piece handed over before it
// (which the accumulator may write the next one into).
TEST(StreamingAccumulatorTextDeltaTest, APieceIsItsTextAloneWhateverTheHandlerLeft) {
  const struct {
    const char* what;
    StreamTextDelta before;
    void (*handle)(LLMStreamChunk&);
    StreamTextDelta next;
  } cases[] = {
      {"copied", {"first", false}, [](LLMStreamChunk&) {}, {"second", false}},
      {"moved whole",
       {"first", false},
       [](LLMStreamChunk& piece) { LLMStreamChunk taken = std::move(piece); },
       {"second", false}},
      {"text moved out",
       {"first", true},
       [](LLMStreamChunk& piece) { std::string taken = std::move(*piece.reasoningContent); },
       {"second", true}},
      {"reset", {"first", false}, [](LLMStreamChunk& piece) { piece.content.reset(); }, {"second", false}},
      {"given more",
       {"first", false},
       [](LLMStreamChunk& piece) {
         piece.isDone = true;
         piece.eventTitle = "title";
         piece.toolCalls = std::vector<LLMToolCall>{{"c", "n", "{}"}};
         piece.images = std::vector<MessageImage>(1);
         piece.toolCallsBegun = 2;
       },
       {"second", false}},
      {"text after reasoning", {"thought", true}, [](LLMStreamChunk&) {}, {"said", false}},
      {"reasoning after text", {"said", false}, [](LLMStreamChunk&) {}, {"", true}},
  };
  for (const auto& c : cases) {
    StreamingAccumulator accumulator;
    ASSERT_TRUE(accumulator.fold(c.before, true, "a"));
    ASSERT_EQ(accumulator.pending.size(), 1u) << c.what;
    c.handle(accumulator.pending.front());
    ASSERT_TRUE(accumulator.fold(c.next, true, "b"));
    ASSERT_EQ(accumulator.pending.size(), 1u) << c.what;
    const LLMStreamChunk& piece = accumulator.pending.front();
    EXPECT_EQ(piece.content, c.next.reasoning ? std::nullopt : std::optional<std::string>(c.next.text)) << c.what;
    EXPECT_EQ(piece.reasoningContent, c.next.reasoning ? std::optional<std::string>(c.next.text) : std::nullopt)
        << c.what;
    EXPECT_FALSE(piece.isDone || piece.eventTitle || piece.toolCalls || piece.images || piece.toolCallsBegun > 0)
        << c.what;
  }
}

TEST_F(StreamingAccumulatorTest, ToolCallsWithoutIndexTakeTheNextOneAndFragmentsContinueTheLatest) {
  feedAll(
      {calls({{"c1", "read", ""}}), calls({{"c2", "list", ""}}), fragment("{\"path\":"), fragment("\"a\"}"), stop()});
  EXPECT_EQ(accumulator.toolCallOrder, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(emittedCalls(), (std::vector<LLMToolCall>{{"c2", "list", "{\"path\":\"a\"}"}}));
  // Both calls were told as begun, one when it arrived: the one never handed over was cut off.
  std::vector<std::size_t> begun;
  for (const auto& piece : emitted) {
    if (piece.toolCallsBegun > 0) begun.push_back(piece.toolCallsBegun);
  }
  EXPECT_EQ(begun, (std::vector<std::size_t>{1, 1}));
  // A call that never completed is still part of the response, its text unchanged.
  EXPECT_EQ(accumulator.makeResponse("m").toolCalls,
            (std::vector<LLMToolCall>{{"c1", "read", ""}, {"c2", "list", "{\"path\":\"a\"}"}}));
}

TEST_F(StreamingAccumulatorTest, APlaceholderIsReplacedAndTheCallEmittedOnceWhenItsObjectCompletes) {
  feedAll({calls({{"c1", "write", "{}"}}, 0), fragment("{\"text\": \"a}", 0)});
  EXPECT_TRUE(emittedCalls().empty());  // "{}" alone is no fragment; the string is still open
  feedAll({fragment("b\"}", 0), fragment(" ", 0), stop()});
  EXPECT_EQ(emittedCalls(), (std::vector<LLMToolCall>{{"c1", "write", "{\"text\": \"a}b\"}"}}));
  EXPECT_EQ(accumulator.makeResponse("m").toolCalls->at(0).arguments, "{\"text\": \"a}b\"} ");
}

TEST_F(StreamingAccumulatorTest, ACallWithoutParametersIsEmittedAtItsBlockStop) {
  feedAll({calls({{"c1", "now", "{}"}}, 3)});
  EXPECT_TRUE(emittedCalls().empty());
  feedAll({blockStop(3), blockStop(3)});
  EXPECT_EQ(emittedCalls(), (std::vector<LLMToolCall>{{"c1", "now", "{}"}}));
}

TEST_F(StreamingAccumulatorTest, CallsCompletingInOneChunkAreEmittedInStreamOrder) {
  feedAll({calls({{"b", "second", ""}}, 5), calls({{"a", "first", ""}}, 2)});
  feedAll({calls({{"", "", "{\"x\":1}"}, {"", "", "{\"y\":2}"}}, std::nullopt)});
  // Without an index both pieces open new calls after the last index (6 and 7), which lack names.
  EXPECT_TRUE(emittedCalls().empty());
  feedAll({fragment("{\"k\":1}", 2), fragment("{}", 5)});
  EXPECT_EQ(emittedCalls(), (std::vector<LLMToolCall>{{"a", "first", "{\"k\":1}"}, {"b", "second", "{}"}}));
}

TEST_F(StreamingAccumulatorTest, AnIndexAtTheTopOfTheRangeDoesNotOverflow) {
  constexpr auto top = std::numeric_limits<std::int64_t>::max();
  feedAll({calls({{"c1", "read", ""}}, top), calls({{"", "", "{\"a\":1}"}})});
  EXPECT_EQ(accumulator.toolCallOrder, std::vector<std::int64_t>{top});
  EXPECT_EQ(emittedCalls(), (std::vector<LLMToolCall>{{"c1", "read", "{\"a\":1}"}}));
}

TEST_F(StreamingAccumulatorTest, ACallWhoseArgumentsPassTheBoundKeepsNoneAndIsNeverHandedOver) {
  const std::string piece(64 * 1024, 'a');
  feedAll({calls({{"big", "write", ""}}, 0), fragment("{\"content\":\"", 0)});
  std::size_t sent = std::string("{\"content\":\"").size();
  while (sent <= LLMToolCall::maximumArgumentBytes) {
    feedAll({fragment(piece, 0)});
    sent += piece.size();
  }
  EXPECT_TRUE(accumulator.toolCalls.at(0).arguments.empty());  // nothing of it is held any longer
  feedAll({fragment(piece, 0), fragment("\"}", 0), calls({{"small", "read", ""}}, 1), fragment("{\"path\":\"a\"}", 1),
           stop()});
  sent += piece.size() + 2;
  EXPECT_EQ(emittedCalls(), (std::vector<LLMToolCall>{{"small", "read", "{\"path\":\"a\"}"}}));
  const auto response = accumulator.makeResponse("m");
  ASSERT_EQ(response.toolCalls->size(), 2u);
  EXPECT_EQ(response.toolCalls->at(0).id, "big");
  EXPECT_EQ(response.toolCalls->at(0).arguments, LLMToolCall::omittedArguments(sent));
  EXPECT_EQ(LLMToolCall::omittedArgumentBytes(response.toolCalls->at(0).arguments), sent);
  EXPECT_EQ(response.toolCalls->at(1).arguments, "{\"path\":\"a\"}");
  // Arguments at the bound are kept whole, and no other text reads as omitted arguments.
  StreamingAccumulator atBound;
  StreamChunk first = calls({{"c", "write", std::string(LLMToolCall::maximumArgumentBytes, 'b')}}, 0);
  ASSERT_TRUE(atBound.fold(first, true));
  EXPECT_EQ(atBound.toolCalls.at(0).arguments.size(), LLMToolCall::maximumArgumentBytes);
  // All calls of an answer together keep no more than their own bound: the call that would pass it
  // keeps nothing, and a later small one still fits.
  const std::size_t fits = LLMToolCall::maximumAnswerArgumentBytes / LLMToolCall::maximumArgumentBytes;
  for (std::size_t i = 1; i <= fits; ++i) {
    StreamChunk next =
        calls({{"c" + std::to_string(i), "write", std::string(LLMToolCall::maximumArgumentBytes - 1, 'b')}},
              static_cast<std::int64_t>(i));
    ASSERT_TRUE(atBound.fold(next, true));
  }
  EXPECT_TRUE(atBound.omittedArgumentBytes.contains(static_cast<std::int64_t>(fits)));
  EXPECT_EQ(atBound.omittedArgumentBytes.size(), 1u);
  EXPECT_LE(atBound.keptArgumentBytes, LLMToolCall::maximumAnswerArgumentBytes);
  StreamChunk small = calls({{"s", "read", "{}"}}, 100);
  ASSERT_TRUE(atBound.fold(small, true));
  EXPECT_EQ(atBound.toolCalls.at(100).arguments, "{}");
  EXPECT_EQ(LLMToolCall::omittedArgumentBytes("{\"kivo.omittedArgumentBytes\":12x}"), std::nullopt);
  EXPECT_EQ(LLMToolCall::omittedArgumentBytes("{\"path\":\"a\"}"), std::nullopt);
}

TEST_F(StreamingAccumulatorTest, RawEventsStopBeingKeptAtTheirBoundAndTheArraySaysSo) {
  // The bound is on the escaped bytes: an event of quotes takes twice its size and three more, so
  // fewer of them are kept than of an event that needs no escape.
  constexpr std::size_t size = 256 * 1024;
  const struct {
    char byte;
    std::size_t kept;
  } cases[] = {{'e', StreamingAccumulator::maximumRawEventBytes / (size + 3)},
               {'"', StreamingAccumulator::maximumRawEventBytes / (2 * size + 3) + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    StreamingAccumulator bounded;
    const std::string event(size, c.byte);
    for (std::size_t i = 0; i < c.kept + 5; ++i) {
      StreamChunk chunk;
      ASSERT_TRUE(bounded.fold(chunk, true, event));
    }
    bounded.finished = true;
    const auto raw = bounded.makeResponse("m").rawStreamEventsJSON;
    ASSERT_TRUE(raw);
    const auto parsed = platform::json::tryParse(raw->text());
    ASSERT_TRUE(parsed && parsed->is_array());
    ASSERT_EQ(parsed->size(), c.kept + 1);
    EXPECT_EQ((*parsed)[0].get<std::string>(), event);
    EXPECT_EQ((*parsed)[c.kept].get<std::string>(), "[5 more events not kept]");
    EXPECT_LE(bounded.rawStreamEventBytes, StreamingAccumulator::maximumRawEventBytes);
    EXPECT_EQ(std::move(bounded).makeResponse("m").rawStreamEventsJSON, raw);
  }
}

TEST_F(StreamingAccumulatorTest, ManyCallsCostEachChunkOnlyItsOwnCalls) {
  // Ten thousand calls, each opened and completed by its own chunks, are each handed over once,
  // in stream order, as their own arguments complete.
  constexpr int count = 10'000;
  for (int i = 0; i < count; ++i) {
    feedAll({calls({{"c" + std::to_string(i), "read", ""}}, i), fragment("{\"i\":" + std::to_string(i) + "}", i)});
    ASSERT_EQ(emitted.size(), 2 * static_cast<std::size_t>(i + 1));  // its start, then the call
  }
  feedAll({stop()});
  const auto handed = emittedCalls();
  ASSERT_EQ(handed.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(handed[count - 1], (LLMToolCall{"c9999", "read", "{\"i\":9999}"}));

  // As many complete calls in one chunk are handed over once each, in stream order.
  StreamingAccumulator oneChunk;
  std::vector<LLMToolCall> all;
  for (int i = 0; i < count; ++i) all.push_back({"d" + std::to_string(i), "read", "{\"i\":" + std::to_string(i) + "}"});
  StreamChunk chunk = calls(all);
  ASSERT_TRUE(oneChunk.fold(chunk, true));
  ASSERT_EQ(oneChunk.pending.size(), static_cast<std::size_t>(count) + 1);
  EXPECT_EQ(oneChunk.pending.front().toolCallsBegun, static_cast<std::size_t>(count));
  EXPECT_EQ(oneChunk.pending[1].toolCalls->at(0).id, "d0");
  EXPECT_EQ(oneChunk.pending.back().toolCalls->at(0).id, "d9999");
}

TEST_F(StreamingAccumulatorTest, AStreamWithoutAStopSignalIsIncomplete) {
  feedAll({text("partial")});
  EXPECT_EQ(emittedTexts(), std::vector<std::string>{"content:partial"});
  try {
    (void)accumulator.makeResponse("m");
    FAIL() << "expected incompleteStream";
  } catch (const VendorAPIError& e) {
    EXPECT_EQ(e, VendorAPIError::incompleteStream());
  }
}

TEST_F(StreamingAccumulatorTest, ADoneChunkEndsReading) {
  EXPECT_FALSE(feed(StreamChunk{.content = "last", .isDone = true}));
  EXPECT_TRUE(accumulator.finished);
  EXPECT_EQ(accumulator.makeResponse("m").content, "last");
}

TEST_F(StreamingAccumulatorTest, AnErrorChunkFailsTheStreamAndLaterChunksAreRefused) {
  feedAll({text("so far")});
  EXPECT_FALSE(feed(StreamChunk{.content = "ignored", .error = "overloaded"}));
  EXPECT_FALSE(feed(text("more")));
  EXPECT_FALSE(feed(stop()));
  EXPECT_EQ(accumulator.content, "so far");
  EXPECT_FALSE(accumulator.finished);
  EXPECT_EQ(emitted.size(), 1u);
  try {
    (void)accumulator.makeResponse("m");
    FAIL() << "expected the stored failure";
  } catch (const VendorAPIError& e) {
    EXPECT_EQ(e, VendorAPIError::requestFailed("overloaded"));
  }
}

}  // namespace
}  // namespace kivo::kit_llm
