// The process executor against the bare system calls, in one run:
//   KitShellBenchmarks --benchmark_filter='SpawnToExit'   spawn-to-exit of /bin/true, kit vs posix_spawn + waitpid
//   KitShellBenchmarks --benchmark_filter='Tail'          100 MB of child output through the bounded tail

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitShell/ShellExecutor.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"

extern char** environ;

namespace {

namespace async = kivo::platform::async;
using kivo::kit_shell::ShellExecutor;
using kivo::kit_shell::ShellOptions;
using kivo::kit_shell::ShellResult;

ShellResult runToEnd(async::ScopedMainActor& main, async::Task<ShellResult> task) {
  std::optional<ShellResult> result;
  auto body = [&]() -> async::Task<void> { result.emplace(co_await std::move(task)); };
  async::spawn(std::move(body));
  main.runUntilIdle();
  if (!result) throw std::runtime_error("the run did not finish");
  return std::move(*result);
}

void BM_SpawnToExit_BarePosixSpawn(benchmark::State& state) {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_SpawnToExit_BarePosixSpawn)->UseRealTime();

void BM_SpawnToExit_Kit(benchmark::State& state) {
  async::ScopedMainActor main;
  for (auto _ : state) {
    const ShellResult result = runToEnd(main, ShellExecutor::execute("/bin/true", {}));
    benchmark::DoNotOptimize(result.exitCode);
  }
}
BENCHMARK(BM_SpawnToExit_Kit)->UseRealTime();

constexpr std::int64_t tailBytes = 100 * 1024 * 1024;
// One producer for both: 100 writes of 1 MiB each.
const std::vector<std::string> producer = {"/bin/dd", "if=/dev/zero", "bs=1048576", "count=100", "status=none"};

// The ceiling: the same producer read straight from a pipe and thrown away.
void BM_Tail_100MB_BarePipe(benchmark::State& state) {
  std::vector<char*> argv;
  for (const auto& argument : producer) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char> buffer(256 * 1024);
  for (auto _ : state) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe failed");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t pid = 0;
    ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::int64_t total = 0;
    for (ssize_t count; (count = ::read(ends[0], buffer.data(), buffer.size())) > 0;) total += count;
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (total != tailBytes) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * tailBytes);
}
BENCHMARK(BM_Tail_100MB_BarePipe)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Tail_100MB_Kit(benchmark::State& state) {
  async::ScopedMainActor main;
  const std::vector<std::string> arguments(producer.begin() + 1, producer.end());
  for (auto _ : state) {
    const ShellResult result = runToEnd(main, ShellExecutor::execute(producer.front(), arguments));
    if (!result.stdoutTruncated) state.SkipWithError("the tail was not bounded");
  }
  state.SetBytesProcessed(state.iterations() * tailBytes);
}
BENCHMARK(BM_Tail_100MB_Kit)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
