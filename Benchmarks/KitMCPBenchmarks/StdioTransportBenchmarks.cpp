// What the stdio transport of the MCP client reads from a server's standard output, through a pipe
// that a writer thread fills in 64 KiB writes:
//   KitMCPBenchmarks --benchmark_filter='OneLine'    one message line of 1, 16 or 63 MiB (the cap is 64 MiB)
//   KitMCPBenchmarks --benchmark_filter='ManyLines'  10 000 lines of 1 KiB

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "KitMCP/MCPStdioTransport.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"

namespace {

namespace async = kivo::platform::async;
using kivo::kit_mcp::MCPStdioTransport;

// One JSON-RPC answer whose text makes the line `bytes` long, line feed included.
std::string answerLine(std::size_t bytes) {
  const std::string head = R"({"jsonrpc":"2.0","id":1,"result":{"text":")";
  const std::string tail = "\"}}\n";
  return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

// Feeds `text` through a pipe into a transport and waits until the transport has seen the end;
// returns the bytes of the messages it delivered.
std::size_t readThrough(async::ScopedMainActor& main, const std::string& text) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::mutex mutex;
  std::condition_variable ended;
  bool closed = false;
  std::size_t delivered = 0;
  {
    MCPStdioTransport transport(fds[0], sink);
    async::spawn(transport.open([&](std::string message) { delivered += message.size() + 1; },
                                [&](std::string) {
                                  std::lock_guard lock(mutex);
                                  closed = true;
                                  ended.notify_all();
                                }));
    main.runUntilIdle();
    std::thread writer([&] {
      for (std::size_t offset = 0; offset < text.size();) {
        const auto written = ::write(fds[1], text.data() + offset, std::min<std::size_t>(65536, text.size() - offset));
        if (written <= 0) break;
        offset += static_cast<std::size_t>(written);
      }
      ::close(fds[1]);
    });
    writer.join();
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return closed; });
  }
  ::close(fds[0]);
  ::close(sink);
  return delivered;
}

void BM_OneLine(benchmark::State& state) {
  async::ScopedMainActor main;
  const std::string text = answerLine(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    if (readThrough(main, text) != text.size()) {
      state.SkipWithError("the line did not arrive whole");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_OneLine)->Arg(1)->Arg(16)->Arg(63)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ManyLines(benchmark::State& state) {
  async::ScopedMainActor main;
  std::string text;
  for (int line = 0; line < 10000; ++line) text += answerLine(1024);
  for (auto _ : state) {
    if (readThrough(main, text) != text.size()) {
      state.SkipWithError("lines went missing");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ManyLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
