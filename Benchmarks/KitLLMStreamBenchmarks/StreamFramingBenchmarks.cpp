// The streaming side of a chat-completions answer without the network: cutting the bytes into
// event blocks, and folding the parsed chunks into the streaming accumulator. The recorded stream
// has 10 000 events (reasoning, text deltas, a tool call in many argument fragments, the stop and
// usage events), cut into pieces of 100 to 1500 bytes the way they come off a socket.
//
// Reported: bytes_per_second (of the stream's bytes) and per_chunk (time per event).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "KitLLM/Wire/StreamingAccumulator.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Bytes.hpp"

namespace {

using namespace kivo::kit_llm;
namespace async = kivo::platform::async;

constexpr int reasoningEvents = 1000;
constexpr int textEvents = 8000;
constexpr int argumentEvents = 996;  // with the call's opening event, the stop, usage and [DONE]: 10 000

struct RecordedStream {
  std::string bytes;
  std::vector<std::string> pieces;  // the bytes as they arrive
  std::size_t events = 0;
};

const RecordedStream& recordedStream() {
  static const RecordedStream stream = [] {
    RecordedStream s;
    const std::string head =
        R"(data: {"id":"chatcmpl-9f2c","object":"chat.completion.chunk","created":1718000000,"model":"gpt-5","choices":[{"index":0,"delta":)";
    const std::string tail = R"(,"finish_reason":null}]})";
    const auto add = [&](const std::string& data) {
      s.bytes += data + "\n\n";
      ++s.events;
    };
    for (int i = 0; i < reasoningEvents; ++i)
      add(head + R"({"reasoning_content":"Weighing option )" + std::to_string(i) + R"( "})" + tail);
    for (int i = 0; i < textEvents; ++i)
      add(head + R"({"content":"word)" + std::to_string(i) + R"( and more, "})" + tail);
    add(head +
        R"({"tool_calls":[{"index":0,"id":"call_abc123","type":"function","function":{"name":"write_file","arguments":""}}]})" +
        tail);
    add(head + R"({"tool_calls":[{"index":0,"function":{"arguments":"{\"path\":\"notes.txt\",\"text\":\""}}]})" + tail);
    for (int i = 1; i < argumentEvents - 1; ++i)
      add(head + R"({"tool_calls":[{"index":0,"function":{"arguments":"line )" + std::to_string(i) + R"(\\n"}}]})" +
          tail);
    add(head + R"({"tool_calls":[{"index":0,"function":{"arguments":"\"}"}}]})" + tail);
    add(R"(data: {"id":"chatcmpl-9f2c","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})");
    add(R"(data: {"id":"chatcmpl-9f2c","choices":[],"usage":{"prompt_tokens":5120,"completion_tokens":9733,"prompt_tokens_details":{"cached_tokens":4096}}})");
    add("data: [DONE]");

    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> size(100, 1500);
    for (std::size_t at = 0; at < s.bytes.size();) {
      const std::size_t n = std::min(size(random), s.bytes.size() - at);
      s.pieces.push_back(s.bytes.substr(at, n));
      at += n;
    }
    return s;
  }();
  return stream;
}

void report(benchmark::State& state, const RecordedStream& stream) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.bytes.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stream.events));
  // Seconds per event, printed with an SI prefix ("134n" is 134 ns).
  state.counters["per_chunk"] = benchmark::Counter(
      static_cast<double>(stream.events), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["chunks"] = static_cast<double>(stream.events);
}

// Cutting the pieces into event blocks.
void BM_EventBlockFraming(benchmark::State& state) {
  const RecordedStream& stream = recordedStream();
  for (auto _ : state) {
    ServerSentEventFramer framer;
    std::size_t blocks = 0;
    for (const std::string& piece : stream.pieces) {
      std::string_view rest = piece;
      while (auto block = framer.next(rest)) {
        benchmark::DoNotOptimize(block->data());
        ++blocks;
      }
    }
    if (framer.finish()) ++blocks;
    if (blocks != stream.events) state.SkipWithError("wrong number of blocks");
  }
  report(state, stream);
}
BENCHMARK(BM_EventBlockFraming);

// Folding the parsed chunks into the accumulator, every emitted piece awaited by a callback.
void BM_StreamingAccumulator(benchmark::State& state) {
  const RecordedStream& stream = recordedStream();
  const OpenAICompatibleProviderAdapter adapter(OpenAICompatibleProviderConfiguration(
      "https://example.invalid/v1/chat/completions", {}, {}, true, false, false, false, {}));
  std::vector<StreamChunk> chunks;
  ServerSentEventFramer framer;
  std::string_view all = stream.bytes;
  while (auto block = framer.next(all)) {
    for (auto& chunk : adapter.parseStreamChunks(kivo::platform::foundation::asBytes(*block))) chunks.push_back(chunk);
  }

  auto executor = async::ManualExecutor::make();
  std::size_t pieces = 0;
  const StreamingAccumulator::ChunkHandler onChunk = [&pieces](LLMStreamChunk) -> async::Task<void> {
    ++pieces;
    co_return;
  };
  for (auto _ : state) {
    auto handle = async::spawnOn(executor, [&]() -> async::Task<std::size_t> {
      StreamingAccumulator accumulator;
      for (const StreamChunk& chunk : chunks) {
        if (!co_await accumulator.apply(chunk, onChunk)) break;
      }
      co_return accumulator.makeResponse("gpt-5").content.size();
    });
    executor->runUntilIdle();
    benchmark::DoNotOptimize(handle.result());
  }
  report(state, stream);
  state.counters["emitted_per_stream"] = static_cast<double>(pieces) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StreamingAccumulator);

// What the chat-completions line handler does per event, without the network: framing, parsing and
// folding.
void BM_FramingParsingAndAccumulating(benchmark::State& state) {
  const RecordedStream& stream = recordedStream();
  const OpenAICompatibleProviderAdapter adapter(OpenAICompatibleProviderConfiguration(
      "https://example.invalid/v1/chat/completions", {}, {}, true, false, false, false, {}));
  auto executor = async::ManualExecutor::make();
  const StreamingAccumulator::ChunkHandler onChunk = [](LLMStreamChunk) -> async::Task<void> { co_return; };
  for (auto _ : state) {
    auto handle = async::spawnOn(executor, [&]() -> async::Task<std::size_t> {
      StreamingAccumulator accumulator;
      ServerSentEventFramer framer;
      for (const std::string& piece : stream.pieces) {
        std::string_view rest = piece;
        while (auto block = framer.next(rest)) {
          for (StreamChunk& chunk : adapter.parseStreamChunks(kivo::platform::foundation::asBytes(*block))) {
            (void)co_await accumulator.apply(std::move(chunk), onChunk);
          }
        }
      }
      co_return accumulator.makeResponse("gpt-5").content.size();
    });
    executor->runUntilIdle();
    benchmark::DoNotOptimize(handle.result());
  }
  report(state, stream);
}
BENCHMARK(BM_FramingParsingAndAccumulating);

}  // namespace

BENCHMARK_MAIN();
