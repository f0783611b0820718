// The process executor against the bare system calls, in one run:
//   KitShellBenchmarks --benchmark_filter='SpawnToExit'   spawn-to-exit of /bin/true, kit vs posix_spawn + waitpid
//   KitShellBenchmarks --benchmark_filter='Tail'          100 MB of child output through the bounded tail

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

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

void BM_Tail_100MB(benchmark::State& state) {
  constexpr std::int64_t bytes = 100 * 1024 * 1024;
  async::ScopedMainActor main;
  for (auto _ : state) {
    const ShellResult result =
        runToEnd(main, ShellExecutor::execute("/usr/bin/head", {"-c", std::to_string(bytes), "/dev/zero"}));
    if (!result.stdoutTruncated) state.SkipWithError("the tail was not bounded");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Tail_100MB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
