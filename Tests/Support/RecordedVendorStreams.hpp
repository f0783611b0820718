#pragma once

// Recorded vendor streams of both wire formats, shared by the stream tests and the stream
// benchmarks: the event blocks as the framer hands them over, the whole bytes, and the bytes cut
// into pieces the way they come off a socket.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kivo::testing {

// A chat-completions answer of 10 000 events: reasoning, text deltas, a tool call in many argument
// fragments, the stop and usage events and the end marker.
inline std::vector<std::string> recordedChatCompletionsEvents() {
  constexpr int reasoningEvents = 1000;
  constexpr int textEvents = 8000;
  constexpr int argumentEvents = 996;  // with the call's opening event, the stop, usage and [DONE]: 10 000
  std::vector<std::string> events;
  const std::string head =
      R"(data: {"id":"chatcmpl-9f2c","object":"chat.completion.chunk","created":1718000000,"model":"gpt-5","choices":[{"index":0,"delta":)";
  const std::string tail = R"(,"finish_reason":null}]})";
  for (int i = 0; i < reasoningEvents; ++i) {
    events.push_back(head + R"({"reasoning_content":"Weighing option )" + std::to_string(i) + R"( "})" + tail);
  }
  for (int i = 0; i < textEvents; ++i) {
    events.push_back(head + R"({"content":"word)" + std::to_string(i) + R"( and more, "})" + tail);
  }
  events.push_back(
      head +
      R"({"tool_calls":[{"index":0,"id":"call_abc123","type":"function","function":{"name":"write_file","arguments":""}}]})" +
      tail);
  events.push_back(
      head + R"({"tool_calls":[{"index":0,"function":{"arguments":"{\"path\":\"notes.txt\",\"text\":\""}}]})" + tail);
  for (int i = 1; i < argumentEvents - 1; ++i) {
    events.push_back(head + R"({"tool_calls":[{"index":0,"function":{"arguments":"line )" + std::to_string(i) +
                     R"(\\n"}}]})" + tail);
  }
  events.push_back(head + R"({"tool_calls":[{"index":0,"function":{"arguments":"\"}"}}]})" + tail);
  events.push_back(R"(data: {"id":"chatcmpl-9f2c","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})");
  events.push_back(
      R"(data: {"id":"chatcmpl-9f2c","choices":[],"usage":{"prompt_tokens":5120,"completion_tokens":9733,"prompt_tokens_details":{"cached_tokens":4096}}})");
  events.push_back("data: [DONE]");
  return events;
}

// A messages answer of 10 000 events: the start, a thinking block with its signature, a text block
// with pings among its deltas, a tool_use block in many fragments, the delta with the stop reason
// and usage, and the stop.
inline std::vector<std::string> recordedMessagesEvents() {
  constexpr int thinkingEvents = 1000;
  constexpr int textEvents = 7800;
  constexpr int argumentEvents = 995;  // with the rest: 10 000
  std::vector<std::string> events;
  const auto delta = [](int index, const std::string& body) {
    return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":" + std::to_string(index) +
           ",\"delta\":" + body + "}";
  };
  const auto stop = [](int index) {
    return "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":" + std::to_string(index) + "}";
  };
  events.push_back(
      "event: message_start\ndata: "
      "{\"type\":\"message_start\",\"message\":{\"id\":\"msg_01X\",\"type\":\"message\",\"role\":\"assistant\","
      "\"model\":\"claude-sonnet-4\",\"content\":[],\"stop_reason\":null,\"usage\":{\"input_tokens\":1024,"
      "\"cache_creation_input_tokens\":2048,\"cache_read_input_tokens\":4096,\"output_tokens\":1}}}");
  events.push_back(
      "event: content_block_start\ndata: "
      "{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"thinking\",\"thinking\":\"\"}}");
  for (int i = 0; i < thinkingEvents; ++i) {
    events.push_back(
        delta(0, "{\"type\":\"thinking_delta\",\"thinking\":\"Considering step " + std::to_string(i) + " \"}"));
  }
  events.push_back(delta(0, "{\"type\":\"signature_delta\",\"signature\":\"EqQBCgIYAhIM\"}"));
  events.push_back(stop(0));
  events.push_back(
      "event: content_block_start\ndata: "
      "{\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}");
  for (int i = 0; i < textEvents; ++i) {
    events.push_back(delta(1, "{\"type\":\"text_delta\",\"text\":\"word" + std::to_string(i) + " and more, \"}"));
    if (i % 40 == 0) events.push_back("event: ping\ndata: {\"type\":\"ping\"}");
  }
  events.push_back(stop(1));
  events.push_back(
      "event: content_block_start\ndata: "
      "{\"type\":\"content_block_start\",\"index\":2,\"content_block\":{\"type\":\"tool_use\",\"id\":\"toolu_01A\","
      "\"name\":\"write_file\",\"input\":{}}}");
  events.push_back(delta(2, R"({"type":"input_json_delta","partial_json":"{\"path\":\"notes.txt\",\"text\":\""})"));
  for (int i = 1; i < argumentEvents - 1; ++i) {
    events.push_back(delta(2, R"({"type":"input_json_delta","partial_json":"line )" + std::to_string(i) + R"(\\n"})"));
  }
  events.push_back(delta(2, R"({"type":"input_json_delta","partial_json":"\"}"})"));
  events.push_back(stop(2));
  events.push_back(
      "event: message_delta\ndata: "
      "{\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\",\"stop_sequence\":null},\"usage\":{"
      "\"output_tokens\":9733}}");
  events.push_back("event: message_stop\ndata: {\"type\":\"message_stop\"}");
  return events;
}

// The bytes of a stream of event blocks: each followed by an empty line.
inline std::string streamBytes(const std::vector<std::string>& events) {
  std::string bytes;
  for (const std::string& event : events) bytes += event + "\n\n";
  return bytes;
}

// `bytes` cut into pieces of `smallest` to `largest` bytes, at places chosen by `seed`.
inline std::vector<std::string> randomPieces(const std::string& bytes, std::uint32_t seed, std::size_t smallest = 100,
                                             std::size_t largest = 1500) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> size(smallest, largest);
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(size(random), bytes.size() - at);
    pieces.push_back(bytes.substr(at, n));
    at += n;
  }
  return pieces;
}

}  // namespace kivo::testing
