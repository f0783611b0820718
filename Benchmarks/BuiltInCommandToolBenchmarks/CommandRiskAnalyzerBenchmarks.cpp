// The command risk analyser over 10 000 command lines of the kinds a model sends (plain reads,
// pipelines, substitutions, parameter expansions, quoting and $'…' escapes, line continuations,
// sed and awk programs, writes and unknown commands):
//   BuiltInCommandToolBenchmarks --benchmark_filter='RiskAnalysis'
// The figure per command is the time per iteration divided by 10 000 (reported as "per_command").

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "BuiltInCommandTool/CommandRiskAnalyzer.hpp"

namespace {

using kivo::built_in_command_tool::CommandRiskAnalyzer;

constexpr std::array<std::string_view, 25> shapes{
    "ls -la",
    "ls -la | grep foo; wc -l notes.txt",
    "cat Sources/Module/File.cpp | head -n 40",
    "grep -rn \"TODO\" Sources --include=*.cpp | sort | head -50",
    "find . -name '*.hpp' -not -path './build/*' | xargs wc -l",
    "echo $(git rev-parse HEAD) && git status --short",
    "sed -n '120,180p' Sources/Platform/Async/Task.hpp",
    "sed -E 's/(foo|bar)+/baz/g' notes.txt | diff - expected.txt",
    "awk -F: '{ print $1, $3 }' /etc/passwd | sort -t' ' -k2 -n",
    "rg --line-number 'ShellExecutor' Sources Tests 2>/dev/null",
    "cmake --build --preset debug -j3 --target KitShellTests 2>&1 | tail -20",
    "cd build && ctest --output-on-failure -R Shell > test.log 2>&1",
    "FOO=1 BAR=\"two words\" printf '%s\\n' \"$FOO\" \"${BAR}\"",
    "echo \"sum: $(( $(wc -l < a.txt) + $(wc -l < b.txt) ))\"",
    "date -u +%Y-%m-%dT%H:%M:%SZ; uname -a; whoami",
    "jq '.items[] | {name, size}' data.json | head",
    "rm -rf build/debug/Tests && mkdir -p build/debug/Tests",
    "python3 -c 'import sys; print(sys.version)'",
    "du -sh * 2>/dev/null | sort -h | tail -5",
    "xxd -l 64 image.png; file image.png; stat -c %s image.png",
    "find . -maxdepth 2 -name '*.cpp' -newer CMakeLists.txt -print",
    "sed -n -e $'1,20p' -e '/^#include/p' Sources/Kit/File.cpp",
    "echo \"${HOME}/proj\" $((1 + 2)) `date +%s` | tr a-z A-Z",
    "awk 'BEGIN { FS = \",\" } { sum += $3 } END { print sum }' data.csv",
    "cat notes.txt >/dev/null 2>&1 && ls \\\n  -la build",
};

std::vector<std::string> commands() {
  std::vector<std::string> result;
  result.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    // Distinct texts, so that nothing the analyser might keep could serve a repeat.
    result.push_back(std::string(shapes[static_cast<std::size_t>(i) % shapes.size()]) + " # " + std::to_string(i));
  }
  return result;
}

void BM_RiskAnalysisOf10000Commands(benchmark::State& state) {
  const std::vector<std::string> lines = commands();
  for (auto _ : state) {
    int high = 0;
    for (const std::string& line : lines) {
      high += CommandRiskAnalyzer::analyze(line) == kivo::kit_agent_tool::CommandRiskLevel::high ? 1 : 0;
    }
    benchmark::DoNotOptimize(high);
  }
  state.counters["per_command"] = benchmark::Counter(
      static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RiskAnalysisOf10000Commands)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
