// Parsing recorded server-sent-event streams, one event at a time as the HTTP service hands them
// over. Reported as events per second ("items_per_second").

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "Platform/Foundation/Bytes.hpp"

namespace {

using namespace kivo::kit_llm;

// A chat-completions answer: reasoning, about 120 text deltas, one tool call in 20 argument
// fragments, a usage event and the end marker.
std::vector<std::string> chatCompletionsStream() {
  std::vector<std::string> events;
  const std::string head =
      R"(data: {"id":"chatcmpl-9f2c","object":"chat.completion.chunk","created":1718000000,"model":"gpt-5","choices":[{"index":0,"delta":)";
  const std::string tail = R"(,"finish_reason":null}]})";
  events.push_back(head + R"({"role":"assistant","content":""})" + tail);
  for (int i = 0; i < 20; ++i)
    events.push_back(head + R"({"reasoning_content":"Considering the file layout step )" + std::to_string(i) +
                     R"( "})" + tail);
  for (int i = 0; i < 120; ++i)
    events.push_back(head + R"({"content":"word)" + std::to_string(i) + R"( and some more text, "})" + tail);
  events.push_back(
      head +
      R"({"tool_calls":[{"index":0,"id":"call_abc123","type":"function","function":{"name":"read_file","arguments":""}}]})" +
      tail);
  for (int i = 0; i < 20; ++i)
    events.push_back(head + R"({"tool_calls":[{"index":0,"function":{"arguments":"{\"pa"}}]})" + tail);
  events.push_back(R"(data: {"id":"chatcmpl-9f2c","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})");
  events.push_back(
      R"(data: {"id":"chatcmpl-9f2c","choices":[],"usage":{"prompt_tokens":5120,"completion_tokens":733,"total_tokens":5853,"prompt_tokens_details":{"cached_tokens":4096}}})");
  events.push_back("data: [DONE]");
  return events;
}

// A messages answer: start, a thinking block, a text block of about 120 deltas, a tool_use block
// in 20 fragments, the delta with the stop reason and usage, pings and the stop.
std::vector<std::string> messagesStream() {
  std::vector<std::string> events;
  events.push_back(
      "event: message_start\ndata: "
      "{\"type\":\"message_start\",\"message\":{\"id\":\"msg_01X\",\"type\":\"message\",\"role\":\"assistant\","
      "\"model\":\"claude-sonnet-4\",\"content\":[],\"usage\":{\"input_tokens\":1024,\"cache_creation_input_tokens\":"
      "2048,\"cache_read_input_tokens\":4096,\"output_tokens\":1}}}");
  events.push_back(
      "event: content_block_start\ndata: "
      "{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"thinking\",\"thinking\":\"\"}}");
  for (int i = 0; i < 20; ++i) {
    events.push_back(
        "event: content_block_delta\ndata: "
        "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"thinking_delta\",\"thinking\":"
        "\"Considering step " +
        std::to_string(i) + " \"}}");
  }
  events.push_back(
      "event: content_block_delta\ndata: "
      "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"signature_delta\",\"signature\":"
      "\"EqQBCgIYAhIM\"}}");
  events.push_back("event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}");
  events.push_back(
      "event: content_block_start\ndata: "
      "{\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}");
  for (int i = 0; i < 120; ++i) {
    events.push_back(
        "event: content_block_delta\ndata: "
        "{\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\"word" +
        std::to_string(i) + " and some more text, \"}}");
    if (i % 40 == 0) events.push_back("event: ping\ndata: {\"type\":\"ping\"}");
  }
  events.push_back("event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":1}");
  events.push_back(
      "event: content_block_start\ndata: "
      "{\"type\":\"content_block_start\",\"index\":2,\"content_block\":{\"type\":\"tool_use\",\"id\":\"toolu_01A\","
      "\"name\":\"read_file\",\"input\":{}}}");
  for (int i = 0; i < 20; ++i) {
    events.push_back(
        "event: content_block_delta\ndata: "
        "{\"type\":\"content_block_delta\",\"index\":2,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{"
        "\\\"pa\"}}");
  }
  events.push_back("event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":2}");
  events.push_back(
      "event: message_delta\ndata: "
      "{\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\",\"stop_sequence\":null},\"usage\":{\"output_"
      "tokens\":733}}");
  events.push_back("event: message_stop\ndata: {\"type\":\"message_stop\"}");
  return events;
}

void BM_ChatCompletionsStream(benchmark::State& state) {
  const OpenAICompatibleProviderAdapter adapter(OpenAICompatibleProviderConfiguration(
      "https://example.invalid/v1/chat/completions", {}, {}, true, false, false, false, {}));
  const auto events = chatCompletionsStream();
  std::size_t chunks = 0;
  for (auto _ : state) {
    for (const std::string& event : events) {
      auto parsed = adapter.parseStreamChunks(kivo::platform::foundation::asBytes(event));
      chunks += parsed.size();
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
  state.counters["chunks_per_second"] = benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kIsRate);
  state.counters["events_per_stream"] = static_cast<double>(events.size());
}
BENCHMARK(BM_ChatCompletionsStream);

void BM_MessagesStream(benchmark::State& state) {
  const AnthropicCompatibleProviderAdapter adapter(AnthropicCompatibleProviderConfiguration{
      "https://example.invalid/v1/messages", {}, {}, "2023-06-01", 8192, false});
  const auto events = messagesStream();
  std::size_t chunks = 0;
  for (auto _ : state) {
    for (const std::string& event : events) {
      auto parsed = adapter.parseStreamChunk(kivo::platform::foundation::asBytes(event));
      chunks += parsed ? 1 : 0;
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
  state.counters["chunks_per_second"] = benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kIsRate);
  state.counters["events_per_stream"] = static_cast<double>(events.size());
}
BENCHMARK(BM_MessagesStream);

}  // namespace

BENCHMARK_MAIN();
