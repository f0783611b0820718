// The way of a background command's output into its file, in the private temporary directory:
// - SinkBeforeHandOff: 4 KiB chunks of plain ASCII lines (Arg 0) or of mixed text with accented
//   letters and emoji (Arg 1) kept by a sink that has no writer yet, as while a command still runs
//   in the foreground; "bytes_per_second".
// - WriterBelowItsBound: 4 KiB chunks appended to an output file far below its 8 MiB bound.
// - WriterAtItsBound: one 100-byte line appended to a file already at its 8 MiB bound, which then
//   keeps its newest bytes by rewriting itself; "us_per_line" is the cost of one such line.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BackgroundTasks/BackgroundTaskOutputSink.hpp"
#include "BackgroundTasks/BackgroundTaskOutputWriter.hpp"
#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::background_tasks::BackgroundTaskOutputSink;
using kivo::background_tasks::BackgroundTaskOutputWriter;
using kivo::background_tasks::BackgroundTaskRegistry;

constexpr std::int64_t bound = BackgroundTaskRegistry::maximumOutputBytes;

fs::path freshFile(const char* name) {
  const fs::path directory = kivo::platform::paths::temporaryDirectory() / "kivo-benchmarks" / "background-output";
  fs::create_directories(directory);
  return directory / name;
}

std::string chunkOf(const std::string& piece) {
  std::string chunk;
  while (chunk.size() + piece.size() <= 4096) chunk += piece;
  return chunk;
}

std::string mixedChunk() { return chunkOf("building target café 🚀 ok\n"); }

// Arg 0: plain ASCII lines; Arg 1: mixed text.
void SinkBeforeHandOff(benchmark::State& state) {
  const std::string chunk = state.range(0) == 0 ? chunkOf("[ 42%] Building CXX object src/main.cpp.o\n") : mixedChunk();
  for (auto _ : state) {
    BackgroundTaskOutputSink sink;
    for (int i = 0; i < 10000; ++i) sink.append(chunk);
    benchmark::DoNotOptimize(sink.writer());
  }
  state.SetBytesProcessed(state.iterations() * 10000 * static_cast<std::int64_t>(chunk.size()));
}
BENCHMARK(SinkBeforeHandOff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void WriterBelowItsBound(benchmark::State& state) {
  const std::string chunk = mixedChunk();
  const fs::path file = freshFile("below.log");
  for (auto _ : state) {
    auto writer = BackgroundTaskOutputWriter::make(file, bound);
    for (int i = 0; i < 1000; ++i) writer->write(chunk);
  }
  state.SetBytesProcessed(state.iterations() * 1000 * static_cast<std::int64_t>(chunk.size()));
}
BENCHMARK(WriterBelowItsBound)->Unit(benchmark::kMillisecond);

void WriterAtItsBound(benchmark::State& state) {
  const fs::path file = freshFile("at-bound.log");
  auto writer = BackgroundTaskOutputWriter::make(file, bound);
  const std::string block(1 << 20, 'x');
  for (int i = 0; i < 9; ++i) writer->write(block);  // past the bound: the file is now at it
  const std::string line = std::string(99, 'y') + "\n";
  for (auto _ : state) writer->write(line);
  state.counters["us_per_line"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WriterAtItsBound)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
