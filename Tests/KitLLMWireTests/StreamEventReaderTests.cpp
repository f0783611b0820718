// The fast event reader against the full JSON parser: both stream parsers must give the same chunks
// whichever of the two reads an event, for recorded streams, for the odd forms vendors and broken
// proxies send, and for random damage to real events; and the fast reader must be the one that
// reads the usual events.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <utility>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Wire/EventText.hpp"
#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "KitLLM/Wire/StreamEventReader.hpp"
#include "KitLLM/Wire/StreamingAccumulator.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "Support/RecordedVendorStreams.hpp"
#include "WireTestSupport.hpp"

namespace kivo::kit_llm {
namespace {

namespace async = platform::async;
using namespace std::string_literals;
using kivo::testing::randomPieces;
using kivo::testing::recordedChatCompletionsEvents;
using kivo::testing::recordedMessagesEvents;
using kivo::testing::streamBytes;

OpenAICompatibleProviderAdapter chatAdapter(bool emptyChunkWhenNoDelta, bool functionScopedID) {
  return OpenAICompatibleProviderAdapter(
      OpenAICompatibleProviderConfiguration("u", {}, {}, true, emptyChunkWhenNoDelta, functionScopedID, false, {}));
}

const std::vector<OpenAICompatibleProviderAdapter>& chatAdapters() {
  static const std::vector<OpenAICompatibleProviderAdapter> adapters{chatAdapter(false, false),
                                                                     chatAdapter(true, true)};
  return adapters;
}

const AnthropicCompatibleProviderAdapter& messagesAdapter() {
  static const AnthropicCompatibleProviderAdapter adapter(
      AnthropicCompatibleProviderConfiguration{"u", {}, {}, "2023-06-01", 8192, false});
  return adapter;
}

// A messages event's chunk, or the text of the failure it raises.
struct MessagesOutcome {
  std::optional<StreamChunk> chunk;
  std::string failure;
  friend bool operator==(const MessagesOutcome&, const MessagesOutcome&) = default;
};

template <typename Parse>
MessagesOutcome messagesOutcome(Parse parse) {
  try {
    return {parse(), ""};
  } catch (const std::exception& error) {
    return {std::nullopt, error.what()};
  }
}

// Both formats read `event` the same way with the fast reader as with the full parser alone, and
// (`framedToo`) so do they read it as the provider's block handlers read the framer's blocks, where
// the framer keeps it, when the framer hands it over as it stands (followed by an empty line).
void expectSameChunks(const std::string& event, bool framedToo = true) {
  // One framer for every event, as a stream's framer keeps its buffer from block to block; the
  // end of the bytes before leaves it as a new one.
  static ServerSentEventFramer framer;
  (void)framer.finish();
  const std::string stream = event + "\n\n";
  std::string_view rest = stream;
  const auto block = framer.next(rest);
  const bool framed = framedToo && block && *block == event;
  const auto data = testing::bytes(event);
  for (const auto& adapter : chatAdapters()) {
    const std::vector<StreamChunk> full = adapter.parseStreamChunksWithFullParser(data);
    EXPECT_EQ(adapter.parseStreamChunks(data), full) << event;
    if (!framed) continue;
    std::vector<StreamChunk> chunks;
    if (const auto delta = adapter.parseFramedStreamEvent(testing::bytes(*block), chunks)) {
      chunks.push_back(delta->chunk());
    }
    EXPECT_EQ(chunks, full) << event;
  }
  const auto& messages = messagesAdapter();
  const MessagesOutcome full = messagesOutcome([&] { return messages.parseStreamChunkWithFullParser(data); });
  EXPECT_EQ(messagesOutcome([&] { return messages.parseStreamChunk(data); }), full) << event;
  if (!framed) return;
  EXPECT_EQ(messagesOutcome([&] {
              std::optional<StreamChunk> chunk;
              if (const auto delta = messages.parseFramedStreamEvent(testing::bytes(*block), chunk)) {
                chunk = delta->chunk();
              }
              if (chunk) chunk->rawEvent = event;
              return chunk;
            }),
            full)
      << event;
}

// Each JSON text as the data of a chat-completions event, of a named messages event and of an
// unnamed one.
void expectSameChunksForData(std::string_view json, bool framedToo = true) {
  const std::string data(json);
  expectSameChunks("data: " + data, framedToo);
  expectSameChunks("event: content_block_delta\ndata: " + data, framedToo);
  expectSameChunks("data:" + data + "\n\n", framedToo);
}

TEST(StreamEventReaderTest, ReadsTheRecordedEventsItself) {
  auto& reader = StreamEventReader::forThisThread();
  std::size_t read = 0;
  for (const std::string& event : recordedChatCompletionsEvents()) {
    if (event == "data: [DONE]") continue;
    ASSERT_NE(reader.readChatCompletions(std::string_view(event).substr(6)), nullptr) << event;
    ++read;
  }
  for (const std::string& event : recordedMessagesEvents()) {
    const std::size_t data = event.find("data: ");
    ASSERT_NE(reader.readMessages(std::string_view(event).substr(data + 6)), nullptr) << event;
    ++read;
  }
  EXPECT_EQ(read, 19'999u);

  const ChatCompletionsEvent* event = reader.readChatCompletions(
      R"({"id":"r","choices":[{"delta":{"content":"\u00e9\ud83d\ude00","tool_calls":[{"index":2,"id":"c",)"
      R"("function":{"name":"f","arguments":"{}"}},{"index":1.0,"function":{"arguments":"x"}}]}}],)"
      R"("usage":{"prompt_tokens":3}})");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->content, "\u00e9\U0001F600");
  EXPECT_EQ(event->usageJSON, R"({"prompt_tokens":3})");
  ASSERT_EQ(event->toolCalls.size(), 2u);
  EXPECT_EQ(event->toolCalls[0].index, 2);
  EXPECT_EQ(event->toolCalls[1].index, std::nullopt);  // not an integer literal
}

// The reader checks the UTF-8 of the texts it reads itself (its callers need not have): a text with
// a broken sequence anywhere is not one it reads, one with sound sequences in any string is.
TEST(StreamEventReaderTest, ReadsOnlyTextsThatAreUTF8) {
  auto& reader = StreamEventReader::forThisThread();
  for (const char* bytes : {"\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\x80"}) {
    const std::string broken = bytes;
    for (const std::string& text : {
             "{\"choices\":[{\"delta\":{\"content\":\"" + broken + "\"}}]}",
             "{\"choices\":[{\"delta\":{\"content\":\"a long text before it: " + broken + " and after\"}}]}",
             "{\"choices\":[{\"delta\":{\"content\":\"escaped\\n" + broken + "\"}}]}",
             "{\"model" + broken + "\":1,\"choices\":[]}",
             "{\"choices\":[]" + broken + "}",
             "{\"choices\":[]}" + broken,
         }) {
      EXPECT_EQ(reader.readChatCompletions(text), nullptr) << text;
      EXPECT_FALSE(reader.readsAsJSONObject(text)) << text;
    }
  }
  const ChatCompletionsEvent* event = reader.readChatCompletions(
      "{\"mod\u00e9l\":\"\u4e2d\",\"choices\":[{\"delta\":{\"content\":\"\\t\u00e9\u4e2d "
      "and a longer text: \U0001F600\"}}]}");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->content, "\t\u00e9\u4e2d and a longer text: \U0001F600");
}

// The events are read with the kernel the environment forces (the portable one in the second run of
// these tests), or else with a better one than the portable kernel wherever the processor has AVX2.
TEST(StreamEventReaderTest, ReadsWithTheForcedKernelOrTheProcessorsBest) {
  if (const char* forced = std::getenv("SIMDJSON_FORCE_IMPLEMENTATION")) {
    EXPECT_EQ(StreamEventReader::kernelName(), forced);
    return;
  }
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_NE(StreamEventReader::kernelName(), "fallback");
  }
#endif
}

// The reader's UTF-8 check agrees with the platform's, wherever in a text a sequence stands (past
// the sixty-four bytes looked at together as well).
TEST(StreamEventReaderTest, UTF8CheckAgreesWithThePlatformsAtEveryOffset) {
  const std::vector<std::string> sequences = {
      "é", "中", "😀", "\xFF", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\x80", "\xF0\x9F\x98"};
  for (const std::string& sequence : sequences) {
    for (std::size_t offset = 0; offset < 140; ++offset) {
      for (const std::string& text :
           {std::string(offset, 'a') + sequence, std::string(offset, 'a') + sequence + "tail of the text"}) {
        EXPECT_EQ(StreamEventReader::isValidUTF8(text), platform::unicode::isValidUTF8(text)) << offset;
      }
    }
  }
}

// Event lines are trimmed as the platform trims them, with or without a copy.
TEST(StreamEventReaderTest, LineTrimmingAgreesWithThePlatforms) {
  const std::vector<std::string> texts = {"",
                                          " \t\r\n\v\f",
                                          "data: x",
                                          "  data: x \t",
                                          "\u00a0data: x\u00a0",
                                          "\u3000x\u2028",
                                          "\u0085x\u2029 ",
                                          " é ",
                                          "中 x 中",
                                          " \u0301x",
                                          "x \u00a0\u00a0 ",
                                          "\u00a0"};
  std::string storage;
  for (const std::string& text : texts) {
    EXPECT_EQ(wire::trimWhitespaceAndNewlines(text, storage), platform::unicode::trimWhitespaceAndNewlines(text))
        << text;
  }
}

// The forms the full parser reads differently from a plain reading, or refuses.
TEST(StreamEventReaderTest, OddFormsGiveTheSameChunksAsTheFullParser) {
  const std::vector<std::string> texts = {
      // Escapes and Unicode.
      R"({"choices":[{"delta":{"content":"a\"b\\c\/d\b\f\n\r\t"}}]})",
      R"({"choices":[{"delta":{"content":"\u00e9\u4e2d\ud83d\ude00 é中😀"}}]})",
      R"({"choices":[{"delta":{"content":"\ud83d"}}]})",
      R"({"choices":[{"delta":{"content":"\ude00x"}}]})",
      R"({"choices":[{"delta":{"content":"\ud83d\u0041"}}]})",
      R"({"choices":[{"delta":{"content":"\u12G4"}}]})",
      R"({"choices":[{"delta":{"content":"\x"}}]})",
      R"({"choices":[{"d\u0065lta":{"cont\u0065nt":"escaped keys"}}]})",
      "{\"choices\":[{\"delta\":{\"content\":\"raw\x01control\"}}]}",
      "{\"choices\":[{\"delta\":{\"content\":\"raw\ttab\"}}]}",
      "{\"model\":\"raw\x1f control in a member read through\",\"choices\":[]}",
      "{\"mo\ndel\":1,\"choices\":[{\"delta\":{\"content\":\"raw control in a key\"}}]}",
      R"({"model":"escaped " quote and \ backslash A","ch"oices":[],"choices":[{"delta":{"content":"x"}}]})",
      R"({"model":"bad escape \q read through","choices":[{"delta":{"content":"x"}}]})",
      "{\"choices\":[{\"delta\":{\"content\":\"nul\0byte\"}}]}"s,
      "\xEF\xBB\xBF{\"choices\":[{\"delta\":{\"content\":\"after a byte order mark\"}}]}",
      // Nulls, missing members and members of another kind.
      R"({"id":null,"choices":[{"delta":{"content":null,"reasoning_content":null,"tool_calls":null},"finish_reason":null}],"usage":null})",
      R"({"id":5,"choices":[{"delta":{"content":5,"reasoning":["x"],"refusal":{},"stop_reason":true}}]})",
      R"({"choices":[{"delta":{"reasoning_content":"","reasoning":"second","content":"x"}}]})",
      R"({"choices":{"0":{"delta":{"content":"x"}}}})",
      R"({"choices":[{"delta":"x","finish_reason":"stop"}]})",
      R"({"choices":[1,{"delta":{"content":"x"}}]})",
      R"({"choices":[{"delta":{"content":"x"}},2]})",
      R"({"choices":[{"delta":{"content":"x"}},{"delta":{"content":"y"}}]})",
      R"({"choices":[]})",
      R"({"error":"x","choices":[{"delta":{"content":"x"}}]})",
      R"({"error":{"message":5},"choices":[{"delta":{"content":"x"}}]})",
      R"({"error":{"message":"overloaded","type":"server_error"}})",
      R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
      R"({"usage":[1]})",
      // Tool calls.
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c","function":{"name":"f","arguments":"{}"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":-0,"id":"c","function":{"name":"f"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":1.0,"id":"c","function":{"name":"f"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":1e0,"id":"c","function":{"name":"f"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":"0","id":"c","function":{"name":"f"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":null,"id":"c","function":{"name":"f"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":9223372036854775807,"id":"c","function":{"name":"f"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":9223372036854775808,"id":"c","function":{"name":"f"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":18446744073709551616,"id":"c","function":{"name":"f"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":-9223372036854775809,"id":"c","function":{"name":"f"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c"},{"index":0,"function":5}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"id":"","function":{"id":"scoped","name":"","arguments":7}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"function":{"id":"scoped","name":"f","arguments":"{\"a\":"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"function":{"arguments":"x"}},{"id":"c","function":{"name":"f","arguments":"y"}},{"function":{"arguments":"z"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[1]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"function":{"arguments":"x"}},5]}}]})",
      R"({"choices":[{"delta":{"images":[{"image_url":{"url":"data:image/png;base64,AA=="}}]}}]})",
      // Members given twice: the full parser keeps the last.
      R"({"choices":[{"delta":{"content":"a","content":"b"}}]})",
      R"({"id":"a","id":"b","choices":[{"delta":{"content":"x"}}]})",
      R"({"choices":[{"delta":{"content":"a"}}],"choices":[{"delta":{"content":"b"}}]})",
      R"({"choices":[{"delta":{"content":"a"},"delta":{"refusal":"b"}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"index":1,"id":"c","function":{"name":"f"}}]}}]})",
      R"({"x":1,"x":2,"choices":[{"delta":{"content":"x"}}]})",
      R"({"type":"content_block_delta","index":0,"index":1,"delta":{"partial_json":"x"}})",
      R"({"type":"content_block_delta","delta":{"signature":null,"signature":"s"}})",
      // Usage and numbers.
      R"({"choices":[],"usage":{"prompt_tokens":1.0,"completion_tokens":2e1,"prompt_tokens_details":{"cached_tokens":3}}})",
      R"({"choices":[],"usage":{"prompt_tokens":1e400}})",
      R"({"choices":[],"usage":{"prompt_tokens":-5,"completion_tokens":18446744073709551615}})",
      R"({"choices":[],"usage":{"prompt_tokens":01}})",
      R"({"choices":[],"usage":{"prompt_tokens":1,"prompt_tokens":2}})",
      R"({"created":1e400,"choices":[{"delta":{"content":"x"}}]})",
      R"({"created":123456789012345678901234567890,"choices":[{"delta":{"content":"x"}}]})",
      R"({"created":-0.0,"a":.5,"choices":[{"delta":{"content":"x"}}]})",
      R"({"a":1.,"choices":[{"delta":{"content":"x"}}]})",
      R"({"a":+1,"choices":[{"delta":{"content":"x"}}]})",
      R"({"a":0x10,"choices":[{"delta":{"content":"x"}}]})",
      R"({"a":NaN,"choices":[{"delta":{"content":"x"}}]})",
      R"({"a":1e5,"b":-1.5E-3,"c":0,"choices":[{"delta":{"content":"x"}}]})",
      R"({"a":)" + std::string(300, '9') + R"(,"b":)" + std::string(310, '9') + R"(,"choices":[]})",
      R"({"a":)" + std::string(300, '9') + R"(.5,"b":0.)" + std::string(400, '0') + R"(1,"choices":[]})",
      R"({"choices":[{"delta":{"content":"nul \u0000 escaped, \u001f, \u007f, \uFFFF"}}]})",
      // Literals and structure.
      R"({"a":tru,"choices":[{"delta":{"content":"x"}}]})",
      R"({"a":truee,"choices":[{"delta":{"content":"x"}}]})",
      R"({"a":nul,"choices":[{"delta":{"content":"x"}}]})",
      R"({"a":True,"choices":[{"delta":{"content":"x"}}]})",
      R"({"a":false,"b":true,"c":null,"d":[],"e":{},"choices":[{"delta":{"content":"x"}}]})",
      R"({"choices":[{"delta":{"content":"x"}}],})",
      R"({"choices":[{"delta":{"content":"x"},}]})",
      R"({"choices":[{"delta":{"content":"x"}},]})",
      R"({"choices" [{"delta":{"content":"x"}}]})",
      R"({"choices":[{"delta":{"content":"x"}}] "id":"r"})",
      R"({"choices":[{"delta":{"content":"x"}}]} x)",
      R"({"choices":[{"delta":{"content":"x"}}]}{})",
      R"({"choices":[{"delta":{"content":"x"}}]}})",
      R"({"choices":[{"delta":{"content":"x"}])",
      R"({"choices":[{"delta":{"content":"x"})",
      R"({"a"})",
      R"({/*note*/"choices":[{"delta":{"content":"x"}}]})",
      R"({'choices':[]})",
      "{}",
      " \t{ \"choices\" : [ { \"delta\" : { \"content\" : \"spaced\" } } ] } \r\n",
      R"([{"choices":[]}])",
      R"("text")",
      "42",
      "null",
      R"({"a":)" + std::string(70, '[') + std::string(70, ']') + R"(,"choices":[{"delta":{"content":"x"}}]})",
      R"({"a":)" + std::string(600, '[') + std::string(600, ']') + R"(,"choices":[{"delta":{"content":"x"}}]})",
      // The messages format's own members.
      R"({"type":"message_start","message":{"id":"m","usage":{"input_tokens":3,"cache_read_input_tokens":2}}})",
      R"({"type":"message_start","message":{"id":"m","usage":{"input_tokens":3,"cache_creation_input_tokens":2.0}}})",
      R"({"type":"message_start","message":{"id":7,"usage":"none"}})",
      R"({"type":"message_delta","delta":{"stop_reason":null},"stop_reason":"end_turn","usage":{"output_tokens":9}})",
      R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"input_tokens":1,"output_tokens":1e2}})",
      R"({"type":"content_block_start","index":3,"content_block":{"type":"tool_use","id":"t","name":"f","input":{}}})",
      R"({"type":"content_block_start","index":3,"content_block":{"type":"tool_use","id":"t"}})",
      R"({"type":"content_block_start","content_block":{"type":"redacted_thinking","data":"opaque"}})",
      R"({"type":"content_block_start","content_block":{"type":"text","text":"first words"}})",
      R"({"type":"content_block_start","content_block":{"type":"image"}})",
      R"({"type":"content_block_start","content_block":[]})",
      R"({"type":"content_block_delta","delta":{"type":"text_delta","text_delta":"a","text":"b","thinking":"c"}})",
      R"({"type":"content_block_delta","delta":{"thinking_delta":"a","text":"b"}})",
      R"({"type":"content_block_delta","delta":{"text":5,"text_delta":"b"}})",
      R"({"type":"content_block_delta","index":2.0,"delta":{"partial_json":"{\"a\""}})",
      R"({"type":"content_block_delta","index":"2","delta":{"partial_json":""}})",
      R"({"type":"content_block_delta","delta":{"signature":null}})",
      R"({"type":"content_block_delta","delta":{"signature":""}})",
      R"({"type":"content_block_delta","delta":{"signature":"sig"}})",
      R"({"type":"content_block_delta","delta":{"signature":{"a":1}}})",
      R"({"type":"content_block_delta","delta":{}})",
      R"({"type":"content_block_stop","index":1.5})",
      R"({"type":"content_block_stop","index":-0.0})",
      R"({"type":"content_block_stop","index":3.000})",
      R"({"type":"content_block_stop","index":3.0000000000000001})",
      R"({"type":"content_block_stop","index":1234567890123456789})",
      R"({"type":"content_block_stop","index":-123456789012345678})",
      R"({"type":"content_block_stop","index":1})",
      R"({"type":"message_stop"})",
      R"({"type":"ping"})",
      R"({"type":7})",
      R"({"type":"something_new","stop_reason":"x"})",
  };
  for (const std::string& text : texts) expectSameChunksForData(text);

  // Framing forms around the data.
  for (const std::string& event : std::vector<std::string>{
           "data: [DONE]",
           "data:[DONE]",
           "data:  [DONE]",
           "event: done\ndata: [DONE]",
           "data:",
           "data: ",
           ": keep-alive",
           "event: ping",
           "id: 4",
           "",
           "data: {\"choices\":[{\"delta\":\n data: {\"content\":\"split\"}}]}",
           "data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"two lines\"}}]}",
           "  data: {\"choices\":[{\"delta\":{\"content\":\"indented\"}}]}",
           "data: {\"choices\":[{\"delta\":{\"content\":\"nbsp\"}}]}\u00a0",
           "\u3000data: {\"choices\":[{\"delta\":{\"content\":\"ideographic space\"}}]}",
           "event:\u00a0content_block_delta\u00a0\ndata:\u00a0{\"type\":\"content_block_delta\",\"delta\":{\"text\":"
           "\"t\"}}",
           "event: message_stop\nevent: ping\ndata: {\"type\":\"message_stop\"}",
           "{\"type\":\"message\",\"id\":\"m\",\"content\":[{\"type\":\"text\",\"text\":\"whole answer\"}]}",
           "{\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}",
           "data: {\"choices\":[{\"delta\":{\"content\":\"\xFF\"}}]}",
       }) {
    expectSameChunks(event);
  }
}

// The form nearly every messages event of a stream takes is read in one pass of its own, and any
// text that differs from it falls to the reader's general reading: each gives what the full
// parser gives, and the one pass takes only the texts of that form.
TEST(StreamEventReaderTest, DeltasOfTheUsualFormGiveTheSameChunksAsTheFullParser) {
  struct Case {
    std::string json;
    bool onePass;
  };
  const std::string head = R"({"type":"content_block_delta","index":)";
  const std::string text = R"(,"delta":{"type":"text_delta","text":)";
  const std::string thinking = R"(,"delta":{"type":"thinking_delta","thinking":)";
  const Case cases[] = {
      {head + "1" + text + R"("word and more, "}})", true},
      {head + "0" + thinking + R"("Considering step 3 "}})", true},
      {head + "123456789012345678" + text + R"(""}})", true},
      {head + "7" + text + R"("a\"b\\c\/d\b\f\n\r\t \u00e9\ud83d\ude00 é中😀"}})", true},
      {head + "7" + text + "\"" + std::string(40, 'x') + "\\n" + std::string(40, 'y') + "\"}}", true},
      {head + "1234567890123456789" + text + R"("nineteen digits"}})", false},
      {head + "01" + text + R"("x"}})", false},
      {head + "-1" + text + R"("x"}})", false},
      {head + "1.0" + text + R"("x"}})", false},
      {head + "1e0" + text + R"("x"}})", false},
      {head + text.substr(1) + R"("no index"}})", false},
      {head + "1" + text + R"("x"} })", false},
      {head + "1" + text + R"("x"}} )", false},
      {head + "1" + text + R"("x"}}})", false},
      {head + "1" + text + R"("x"})", false},
      {head + "1" + text + R"("x","text":"y"}})", false},
      {head + "1" + text + R"("x"},"usage":{"output_tokens":1}})", false},
      {head + "1" + text + R"(5}})", false},
      {head + "1" + text + R"(null}})", false},
      {head + "1" + text + R"("unclosed}})", false},
      {head + "1" + text + R"("bad \q escape"}})", false},
      {head + "1" + text + R"("\ud83d alone"}})", false},
      {head + "1" + text + "\"raw\x01control\"}}", false},
      {head + "1" + text + "\"raw\ttab\"}}", false},
      {head + "1" + text + "\"nul\0byte\"}}"s, false},
      {head + "1" + R"(,"delta":{"type":"thinking_delta","text":"x"}})", false},
      {head + "1" + R"(,"delta":{"type":"text_delta","thinking":"x"}})", false},
      {head + "1" + R"(,"delta":{"type":"input_json_delta","partial_json":"x"}})", false},
      {R"({"type":"content_block_delta", "index":1)" + text + R"("x"}})", false},
  };
  auto& reader = StreamEventReader::forThisThread();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    expectSameChunks("event: content_block_delta\ndata: " + c.json);
    std::string padded = c.json + std::string(StreamEventReader::zeroBytesAfterText, '\0');
    std::string_view read;
    bool reasoning = false;
    EXPECT_EQ(reader.readMessagesTextDelta(std::string_view(padded).substr(0, c.json.size()), read, reasoning),
              c.onePass);
  }
  // Other event lines, or a data line without its space, are read the general way.
  for (const char* lines : {"event: content_block_delta \ndata: ", "event:content_block_delta\ndata: ",
                            "event: content_block_delta\ndata:", "event: ping\ndata: "}) {
    expectSameChunks(lines + cases[0].json);
  }
}

// The reader reads an event on from where the one before it stood when both begin with the same
// members: each event of these runs, read right after the ones before it, gives what the full parser
// gives (both formats read every event, so that a run also crosses from one format to the other).
TEST(StreamEventReaderTest, EventsThatBeginAsTheOneBeforeGiveTheSameChunksAsTheFullParser) {
  const std::string head = R"({"id":"r1","object":"chunk","created":17,"model":"m",)";
  const std::vector<std::vector<std::string>> runs = {
      // The same leading members, then what follows them changed, cut short or broken.
      {head + R"("choices":[{"delta":{"content":"a"}}]})", head + R"("choices":[{"delta":{"content":"b"}}]})",
       head + R"("choices":[]})", head + R"("choices":[{"delta":{"content":"c"}})", head + "}", head,
       head + R"("id":"r2","choices":[{"delta":{"content":"d"}}]})",
       head + R"("choices":[{"delta":{"content":"e"}}]})"},
      // Leading members that differ in a byte, or stand in another order.
      {head + R"("choices":[{"delta":{"content":"a"}}]})",
       R"({"id":"r2","object":"chunk","created":17,"model":"m","choices":[{"delta":{"content":"b"}}]})",
       R"({"id":"r2","object":"chunk","created":18,"model":"m","choices":[{"delta":{"content":"c"}}]})",
       R"({"object":"chunk","id":"r2","created":18,"model":"m","choices":[{"delta":{"content":"d"}}]})"},
      // An escaped id or key before the place, which the next event's bytes repeat, and escaped
      // texts after it.
      {R"({"id":"r\u0031","object":"chunk","choices":[{"delta":{"content":"a\u0041"}}]})",
       R"({"id":"r\u0031","object":"chunk","choices":[{"delta":{"content":"b\u0042"}}]})",
       R"({"\u0069d":"r1","object":"chunk","choices":[{"delta":{"content":"c\u0043"}}]})",
       R"({"\u0069d":"r1","object":"chunk","choices":[{"delta":{"content":"d\u0044"}}]})"},
      // A long event between two short ones.
      {head + R"("choices":[{"delta":{"content":"a"}}]})",
       head + R"("choices":[{"delta":{"content":")" + std::string(20000, 'x') + R"("}}]})",
       head + R"("choices":[{"delta":{"content":"b"}}]})"},
      // The messages format: the type, the block's index and the stop reason before the place.
      {R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"a"}})",
       R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"\":1}"}})",
       R"({"type":"content_block_delta","index":2,"index":3,"delta":{"partial_json":"x"}})",
       R"({"type":"content_block_delta","index":2,"type":"content_block_stop"})",
       R"({"type":"content_block_delta","index":2})",
       R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"y"}})",
       R"({"type":"message_delta","stop_reason":"end_turn","x":1,"delta":{},"usage":{"output_tokens":9}})",
       R"({"type":"message_delta","stop_reason":"end_turn","x":1,"delta":{"stop_reason":null}})",
       R"({"type":"content_block_stop","index":1,"x":[1,{"a":"b"}],"y":2})",
       R"({"type":"content_block_stop","index":1,"x":[1,{"a":"b"}],"y":3})"},
  };
  for (const auto& run : runs) {
    for (const std::string& data : run) expectSameChunksForData(data);
  }
}

// Damaged copies of real events: every one the full parser refuses or reads oddly must come out the
// same from the fast reader.
TEST(StreamEventReaderTest, RandomlyDamagedEventsGiveTheSameChunksAsTheFullParser) {
  const std::vector<std::string> seeds = {
      R"({"id":"chatcmpl-9f2c","object":"chat.completion.chunk","created":1718000000,"choices":[{"index":0,"delta":{"content":"word \"1\"\n"},"finish_reason":null}]})",
      R"({"id":"r","choices":[{"index":0,"delta":{"reasoning_content":"hmm \u00e9","tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"read_file","arguments":"{\"pa"}}]},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":5,"completion_tokens":2.0}})",
      R"({"id":"r","choices":[],"usage":{"prompt_tokens":5120,"completion_tokens":9733,"prompt_tokens_details":{"cached_tokens":4096}}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"word \ud83d\ude00, "}})",
      R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"toolu_01A","name":"read_file","input":{}}})",
      R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":733}})",
      R"({"type":"message_start","message":{"id":"msg_01X","usage":{"input_tokens":1024,"cache_read_input_tokens":4096}}})",
      R"({"error":{"message":"rate limited"},"choices":[{"delta":{"signature":null,"content":[true,false,null,-1.5e3]}}]})",
  };
  constexpr std::string_view alphabet = "{}[]\":,\\ 0123456789.eE-+truenlfsa/u\n";
  std::size_t objects = 0;
  std::mt19937 random(7);
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 400; ++round) {
      std::string text = seed;
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int edit = 0; edit < edits && !text.empty(); ++edit) {
        const std::size_t at = random() % text.size();
        const char c = alphabet[random() % alphabet.size()];
        switch (random() % 4) {
          case 0:
            text.erase(at, 1);
            break;
          case 1:
            text.insert(at, 1, c);
            break;
          case 2:
            text[at] = c;
            break;
          default: {  // a stretch written twice, which may repeat a member
            const std::size_t length = std::min<std::size_t>(1 + random() % 24, text.size() - at);
            text.insert(at, text.substr(at, length));
            break;
          }
        }
      }
      // The framed blocks are left to the odd forms above and to the stream_accumulator harness:
      // the damaged texts are many, and the sanitizer build's run of them is long already.
      expectSameChunksForData(text, false);
      // A text the reader finds to be an object is one for the full parser as well.
      if (StreamEventReader::forThisThread().readsAsJSONObject(text)) {
        const auto parsed = platform::json::tryParse(text);
        EXPECT_TRUE(parsed && parsed->is_object()) << text;
        ++objects;
      }
    }
  }
  EXPECT_GT(objects, 100u);  // the check has something to compare
}

// What a stream folds into: the response (or the failure's text) and every piece handed over.
struct Folded {
  std::optional<LLMResponse> response;
  std::string failure;
  std::vector<std::string> pieces;
  std::size_t blocks = 0;
};

// How the chunks reach the accumulator: each in a task of its own, or folded in place with its
// pieces awaited by the reading task and its raw event passed as a view, and the response taken
// out of the spent accumulator, as the provider's block handlers do.
enum class Folding { applied, inPlace };

template <typename HandleBlock>
Folded fold(const std::vector<std::string>& pieces, HandleBlock handleBlock, Folding folding = Folding::applied) {
  auto executor = async::ManualExecutor::make();
  Folded folded;
  const StreamingAccumulator::ChunkHandler onChunk = [&folded](LLMStreamChunk piece) -> async::Task<void> {
    std::string described = piece.content.value_or("") + "|" + piece.reasoningContent.value_or("") + "|";
    for (const LLMToolCall& call : piece.toolCalls.value_or(std::vector<LLMToolCall>{})) {
      described += call.id + "," + call.name + "," + call.arguments + ";";
    }
    folded.pieces.push_back(std::move(described));
    co_return;
  };
  auto handle = async::spawnOn(executor, [&]() -> async::Task<void> {
    StreamingAccumulator accumulator;
    ServerSentEventFramer framer;
    bool reading = true;
    for (const std::string& piece : pieces) {
      std::string_view rest = piece;
      while (reading) {
        auto block = framer.next(rest);
        if (!block) break;
        ++folded.blocks;
        for (StreamChunk& chunk : handleBlock(*block)) {
          if (folding == Folding::applied) {
            reading = co_await accumulator.apply(std::move(chunk), onChunk);
          } else {
            const std::optional<std::string> raw = std::exchange(chunk.rawEvent, std::nullopt);
            reading = raw ? accumulator.fold(chunk, true, *raw) : accumulator.fold(chunk, true);
            for (LLMStreamChunk& piece : accumulator.pending) {
              async::Task<void> delivery = onChunk(std::move(piece));
              co_await std::move(delivery);
            }
          }
          if (!reading) break;
        }
      }
    }
    try {
      folded.response = folding == Folding::applied ? accumulator.makeResponse("model")
                                                    : std::move(accumulator).makeResponse("model");
    } catch (const std::exception& error) {
      folded.failure = error.what();
    }
  });
  executor->runUntilIdle();
  handle.result();
  return folded;
}

TEST(StreamEventReaderTest, RecordedStreamsFoldAlikeWhicheverParserReadsThem) {
  struct Split {
    std::uint32_t seed;
    std::size_t smallest;
    std::size_t largest;
  };
  const Split splits[] = {{42, 100, 1500}, {3, 1, 16}, {11, 2000, 9000}};
  const std::string chatBytes = streamBytes(recordedChatCompletionsEvents());
  const std::string messagesBytes = streamBytes(recordedMessagesEvents());
  const auto& chat = chatAdapters().front();
  const auto& messages = messagesAdapter();
  const auto messagesChunks = [](std::optional<StreamChunk> chunk) {
    return chunk ? std::vector<StreamChunk>{std::move(*chunk)} : std::vector<StreamChunk>{};
  };

  for (const Split& split : splits) {
    SCOPED_TRACE(split.seed);
    const Folded fast = fold(randomPieces(chatBytes, split.seed, split.smallest, split.largest),
                             [&](std::string_view block) { return chat.parseStreamChunks(testing::bytes(block)); });
    const Folded full =
        fold(randomPieces(chatBytes, split.seed, split.smallest, split.largest),
             [&](std::string_view block) { return chat.parseStreamChunksWithFullParser(testing::bytes(block)); });
    ASSERT_EQ(fast.blocks, 10'000u);
    ASSERT_TRUE(fast.response) << fast.failure;
    // In place, as the block handler parses the framer's blocks: their UTF-8 is not checked again.
    std::vector<StreamChunk> framedChunks;
    const Folded inPlace = fold(
        randomPieces(chatBytes, split.seed, split.smallest, split.largest),
        [&](std::string_view block) {
          if (const auto delta = chat.parseFramedStreamEvent(testing::bytes(block), framedChunks)) {
            framedChunks.push_back(delta->chunk());
          }
          return framedChunks;
        },
        Folding::inPlace);
    EXPECT_EQ(fast.response, full.response);
    EXPECT_EQ(fast.pieces, full.pieces);
    EXPECT_EQ(inPlace.response, full.response);
    EXPECT_EQ(inPlace.pieces, full.pieces);
    EXPECT_EQ(fast.response->toolCalls.value_or(std::vector<LLMToolCall>{}).size(), 1u);

    const Folded fastMessages =
        fold(randomPieces(messagesBytes, split.seed, split.smallest, split.largest),
             [&](std::string_view block) { return messagesChunks(messages.parseStreamChunk(testing::bytes(block))); });
    const Folded fullMessages =
        fold(randomPieces(messagesBytes, split.seed, split.smallest, split.largest), [&](std::string_view block) {
          return messagesChunks(messages.parseStreamChunkWithFullParser(testing::bytes(block)));
        });
    ASSERT_EQ(fastMessages.blocks, 10'000u);
    ASSERT_TRUE(fastMessages.response) << fastMessages.failure;
    const Folded inPlaceMessages = fold(
        randomPieces(messagesBytes, split.seed, split.smallest, split.largest),
        [&](std::string_view block) {
          std::optional<StreamChunk> chunk;
          if (const auto delta = messages.parseFramedStreamEvent(testing::bytes(block), chunk)) chunk = delta->chunk();
          if (chunk) chunk->rawEvent = std::string(block);  // the handler's raw event is the block
          return messagesChunks(std::move(chunk));
        },
        Folding::inPlace);
    EXPECT_EQ(fastMessages.response, fullMessages.response);
    EXPECT_EQ(fastMessages.pieces, fullMessages.pieces);
    EXPECT_EQ(inPlaceMessages.response, fullMessages.response);
    EXPECT_EQ(inPlaceMessages.pieces, fullMessages.pieces);
    EXPECT_EQ(fastMessages.response->toolCalls.value_or(std::vector<LLMToolCall>{}).size(), 1u);
  }
}

}  // namespace
}  // namespace kivo::kit_llm
