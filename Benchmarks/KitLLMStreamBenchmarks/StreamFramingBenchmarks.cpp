// The streaming side of a vendor answer without the network: cutting the bytes into event blocks,
// folding the parsed chunks into the streaming accumulator, and the whole path per format. The
// recorded streams have 10 000 events each (chat completions: reasoning, text deltas, a tool call
// in many argument fragments, the stop and usage events; messages: the same blocks as content
// blocks, with pings), cut into pieces of 100 to 1500 bytes the way they come off a socket.
//
// Reported: bytes_per_second (of the stream's bytes) and per_chunk (time per event).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "KitLLM/Wire/StreamEventReader.hpp"
#include "KitLLM/Wire/StreamingAccumulator.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Support/RecordedVendorStreams.hpp"

namespace {

using namespace kivo::kit_llm;
namespace async = kivo::platform::async;

struct RecordedStream {
  std::string bytes;
  std::vector<std::string> pieces;  // the bytes as they arrive
  std::size_t events = 0;
};

RecordedStream record(const std::vector<std::string>& events) {
  RecordedStream s;
  s.bytes = kivo::testing::streamBytes(events);
  s.pieces = kivo::testing::randomPieces(s.bytes, 42);
  s.events = events.size();
  return s;
}

const RecordedStream& recordedStream() {
  static const RecordedStream stream = record(kivo::testing::recordedChatCompletionsEvents());
  return stream;
}

const RecordedStream& recordedMessagesStream() {
  static const RecordedStream stream = record(kivo::testing::recordedMessagesEvents());
  return stream;
}

void report(benchmark::State& state, const RecordedStream& stream) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.bytes.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stream.events));
  // Seconds per event, printed with an SI prefix ("134n" is 134 ns).
  state.counters["per_chunk"] = benchmark::Counter(
      static_cast<double>(stream.events), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["chunks"] = static_cast<double>(stream.events);
  state.SetLabel("kernel " + std::string(StreamEventReader::kernelName()));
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
  const StreamingAccumulator::ChunkHandler onChunk = [&pieces](LLMStreamChunk&&) -> async::Task<void> {
    ++pieces;
    co_return;
  };
  for (auto _ : state) {
    auto handle = async::spawnOn(executor, [&]() -> async::Task<std::size_t> {
      StreamingAccumulator accumulator;
      for (const StreamChunk& chunk : chunks) {
        if (!co_await accumulator.apply(chunk, onChunk)) break;
      }
      co_return std::move(accumulator).makeResponse("gpt-5").content.size();
    });
    executor->runUntilIdle();
    benchmark::DoNotOptimize(handle.result());
  }
  report(state, stream);
  state.counters["emitted_per_stream"] = static_cast<double>(pieces) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StreamingAccumulator);

// What a stream's block handler does per event, without the network: framing, parsing with
// `parse` (which answers the event's chunks and the raw event text the accumulator keeps, if any),
// folding and handing the pieces to the handler.
// The chunks of one event, as the stream's block handler holds them, and its raw event text.
struct ParsedEvent {
  std::span<StreamChunk> chunks;
  std::optional<std::string_view> raw;
  std::optional<StreamTextDelta> textDelta;  // in place of the chunks
};

// `storedText`: the raw events' array text is made as well, as the answer's store makes it.
template <typename Parse>
void runWholePath(benchmark::State& state, const RecordedStream& stream, Parse parse, bool storedText = false) {
  auto executor = async::ManualExecutor::make();
  const StreamingAccumulator::ChunkHandler onChunk = [](LLMStreamChunk&&) -> async::Task<void> { co_return; };
  for (auto _ : state) {
    auto handle = async::spawnOn(executor, [&]() -> async::Task<std::size_t> {
      StreamingAccumulator accumulator;
      ServerSentEventFramer framer;
      for (const std::string& piece : stream.pieces) {
        std::string_view rest = piece;
        while (auto block = framer.next(rest)) {
          const auto [chunks, raw, textDelta] = parse(kivo::platform::foundation::asBytes(*block));
          if (textDelta) {
            (void)(raw ? accumulator.fold(*textDelta, true, *raw) : accumulator.fold(*textDelta, true));
            for (LLMStreamChunk& emitted : accumulator.pending) {
              async::Task<void> delivery = onChunk(std::move(emitted));
              co_await std::move(delivery);
            }
          }
          for (StreamChunk& chunk : chunks) {
            (void)(raw ? accumulator.fold(chunk, true, *raw) : accumulator.fold(chunk, true));
            for (LLMStreamChunk& emitted : accumulator.pending) {
              async::Task<void> delivery = onChunk(std::move(emitted));
              co_await std::move(delivery);
            }
          }
        }
      }
      LLMResponse response = std::move(accumulator).makeResponse("model");
      co_return storedText&& response.rawStreamEventsJSON ? response.rawStreamEventsJSON->text().size()
                                                          : response.content.size();
    });
    executor->runUntilIdle();
    benchmark::DoNotOptimize(handle.result());
  }
  report(state, stream);
}

void BM_FramingParsingAndAccumulating(benchmark::State& state) {
  const OpenAICompatibleProviderAdapter adapter(OpenAICompatibleProviderConfiguration(
      "https://example.invalid/v1/chat/completions", {}, {}, true, false, false, false, {}));
  std::vector<StreamChunk> chunks;
  runWholePath(state, recordedStream(), [&](kivo::platform::foundation::ByteView data) -> ParsedEvent {
    const std::optional<StreamTextDelta> textDelta = adapter.parseFramedStreamEvent(data, chunks);
    return {chunks, std::nullopt, textDelta};
  });
}
BENCHMARK(BM_FramingParsingAndAccumulating);

// `storedText` as for runWholePath.
void runMessagesPath(benchmark::State& state, bool storedText) {
  const AnthropicCompatibleProviderAdapter adapter(AnthropicCompatibleProviderConfiguration{
      "https://example.invalid/v1/messages", {}, {}, "2023-06-01", 8192, false});
  std::optional<StreamChunk> chunk;
  runWholePath(
      state, recordedMessagesStream(),
      [&](kivo::platform::foundation::ByteView data) -> ParsedEvent {
        const std::optional<StreamTextDelta> textDelta = adapter.parseFramedStreamEvent(data, chunk);
        return {chunk ? std::span(&*chunk, 1) : std::span<StreamChunk>(), kivo::platform::foundation::asText(data),
                textDelta};
      },
      storedText);
}

void BM_MessagesFramingParsingAndAccumulating(benchmark::State& state) { runMessagesPath(state, false); }
BENCHMARK(BM_MessagesFramingParsingAndAccumulating);

// The same with the array text of the raw events made at the end, as the answer's store makes it.
void BM_MessagesFramingParsingAccumulatingAndStoredText(benchmark::State& state) { runMessagesPath(state, true); }
BENCHMARK(BM_MessagesFramingParsingAccumulatingAndStoredText);

}  // namespace

BENCHMARK_MAIN();
