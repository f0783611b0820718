// A responses-format stream of the OpenCode Go provider without the network: 10 000 text deltas,
// then a finished function call and the completion with its counts, cut into pieces of 100 to
// 1500 bytes the way they come off a socket, framed into event blocks, parsed and folded, each
// delta handed to a callback.
//
// Reported: per_chunk (time per event) and bytes_per_second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "PluginLLMProviderOpenCode/GoProvider.hpp"
#include "PluginLLMProviderOpenCode/GoStreamingAccumulator.hpp"
#include "Support/RecordedVendorStreams.hpp"

namespace {

namespace async = kivo::platform::async;
using kivo::kit_llm::LLMStreamChunk;
using kivo::kit_llm::ServerSentEventFramer;
using kivo::plugin_llm_provider_open_code::GoProvider;
using kivo::plugin_llm_provider_open_code::GoStreamingAccumulator;

// The usage count in the completion event repeats this number as literal text, so it doesn't
// follow a change here.
constexpr std::size_t deltas = 10000;

// The list has 10 002 entries: the deltas, one function call and one completion. The entries end
// without the blank line that closes a server-sent event.
std::vector<std::string> responsesEvents() {
  std::vector<std::string> events;
  for (std::size_t i = 0; i < deltas; ++i) {
    events.push_back(
        "event: response.output_text.delta\ndata: {\"type\":\"response.output_text.delta\","
        "\"item_id\":\"msg_1\",\"output_index\":0,\"content_index\":0,\"delta\":\" token" +
        std::to_string(i) + "\"}");
  }
  // The arguments are JSON inside a JSON string, hence the double escaping: after one decoding
  // they read {"path":"README.md"}.
  events.push_back(
      "event: response.output_item.done\ndata: {\"type\":\"response.output_item.done\",\"output_index\":1,"
      "\"item\":{\"type\":\"function_call\",\"id\":\"fc_1\",\"call_id\":\"call_1\",\"name\":\"read_file\","
      "\"arguments\":\"{\\\"path\\\":\\\"README.md\\\"}\"}}");
  events.push_back(
      "event: response.completed\ndata: {\"type\":\"response.completed\",\"response\":{\"id\":\"resp_1\","
      "\"status\":\"completed\",\"usage\":{\"input_tokens\":1200,\"output_tokens\":10000,"
      "\"input_tokens_details\":{\"cached_tokens\":800}}}}");
  return events;
}

void BM_GoResponsesStream(benchmark::State& state) {
  const std::vector<std::string> events = responsesEvents();
  const std::string bytes = kivo::testing::streamBytes(events);
  // Cut once, outside the timed loop, so that every iteration gets the same pieces.
  const std::vector<std::string> pieces = kivo::testing::randomPieces(bytes, 42);
  // The key has to match the function name in the output_item.done event.
  const GoProvider::ToolNameMap names{{"read_file", "read.file"}};
  auto executor = async::ManualExecutor::make();
  // Finishes without suspending, so the callback adds little more than the cost of its coroutine.
  const GoStreamingAccumulator::ChunkHandler onChunk = [](LLMStreamChunk&&) -> async::Task<void> { co_return; };

  for (auto _ : state) {
    auto handle = async::spawnOn(executor, [&]() -> async::Task<std::size_t> {
      // Both objects start new in each iteration but outlive the pieces: a delta event is about
      // 150 bytes, so a 100-byte piece can't hold a whole one and the framer must carry the
      // beginning over.
      GoStreamingAccumulator accumulator;
      ServerSentEventFramer framer;
      for (const std::string& piece : pieces) {
        std::string_view rest = piece;
        // A 1500-byte piece can complete several events, so blocks are taken until none is left.
        while (auto block = framer.next(rest)) {
          for (auto& chunk : GoProvider::parseResponsesEvent(kivo::platform::foundation::asBytes(*block), names)) {
            // Each fold is awaited before the next chunk is applied, which keeps the text in
            // stream order.
            async::Task<bool> folding = accumulator.apply(std::move(chunk), onChunk);
            co_await std::move(folding);
          }
        }
      }
      co_return accumulator.makeResponse("grok-4.5").content.size();
    });
    // Runs the spawned coroutine on this thread; the result is read only afterwards.
    executor->runUntilIdle();
    if (handle.result() == 0) state.SkipWithError("no text");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  // Inverted rate: elapsed time divided by iterations times 10 002 events.
  state.counters["per_chunk"] = benchmark::Counter(
      static_cast<double>(events.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GoResponsesStream);

}  // namespace

BENCHMARK_MAIN();
