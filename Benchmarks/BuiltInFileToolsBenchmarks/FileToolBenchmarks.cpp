// The file tools on large inputs, in one run:
//   BuiltInFileToolsBenchmarks --benchmark_filter='ReadFile'  read_file windows of 2 000 lines from 1 GB files
//   BuiltInFileToolsBenchmarks --benchmark_filter='Glob'      glob over a tree of 100 000 files
//   BuiltInFileToolsBenchmarks --benchmark_filter='Write'     a small file written into a folder of N
//                                                             files, again and for the first time
//                                                             (which reads the folder for temporaries
//                                                             an ended write left)
//   BuiltInFileToolsBenchmarks --benchmark_filter='Risk'      the risk of a file tool call in a project
// Each read reports the peak resident memory while it ran (peakRSS, bytes) next to its time: the
// window is kept, the file is streamed, so it stays far below the file's size. The files are made
// once in the private temporary directory and removed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../Support/BenchmarkFiles.hpp"
#include "BuiltInFileTools/FileReadWriteTools.hpp"
#include "BuiltInFileTools/GlobPattern.hpp"
#include "BuiltInFileTools/ListingTools.hpp"
#include "BuiltInFileTools/TextFileWindow.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::built_in_file_tools::GlobPattern;
using kivo::built_in_file_tools::GlobTool;
using kivo::built_in_file_tools::TextFileWindow;

constexpr std::int64_t gigabyte = std::int64_t{1} << 30;

const fs::path& directory() {
  static const fs::path made = [] {
    fs::path path = kivo::benchmarks::freshDirectory("built-in-file-tools");
    fs::create_directories(path);
    return path;
  }();
  return made;
}

// 1 GiB of numbered 64-byte lines (16 777 216 of them).
const fs::path& linesFile() {
  static const fs::path file = [] {
    fs::path path = directory() / "lines.txt";
    std::ofstream out(path, std::ios::binary);
    std::string block;
    std::int64_t line = 0;
    for (std::int64_t written = 0; written < gigabyte; written += std::int64_t(block.size())) {
      block.clear();
      for (int i = 0; i < 16384; ++i, ++line) {
        std::string text = "line " + std::to_string(line) + " ";
        text.resize(63, 'x');
        block += text + "\n";
      }
      out.write(block.data(), std::streamsize(block.size()));
    }
    return path;
  }();
  return file;
}

// 1 GiB with no data blocks: a single line of NUL characters.
const fs::path& sparseFile() {
  static const fs::path file = [] {
    fs::path path = directory() / "sparse.txt";
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, gigabyte);
    return path;
  }();
  return file;
}

// The resident-memory peak of the process since the last reset, in bytes.
std::int64_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void readWindow(benchmark::State& state, const fs::path& file, std::optional<std::int64_t> offset) {
  std::int64_t peak = 0;
  std::size_t answer = 0;
  for (auto _ : state) {
    resetPeakResident();
    answer = TextFileWindow::read(file.string(), offset, 2000, false).size();
    peak = std::max(peak, peakResidentBytes());
  }
  state.counters["peakRSS"] =
      benchmark::Counter(double(peak), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["answerBytes"] = double(answer);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * gigabyte);
}

void BM_ReadFile_1GiBLines_FirstWindow(benchmark::State& state) { readWindow(state, linesFile(), 1); }
BENCHMARK(BM_ReadFile_1GiBLines_FirstWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReadFile_1GiBLines_MiddleWindow(benchmark::State& state) { readWindow(state, linesFile(), 8000000); }
BENCHMARK(BM_ReadFile_1GiBLines_MiddleWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A negative offset reads the file twice: once to count its lines.
void BM_ReadFile_1GiBLines_LastWindow(benchmark::State& state) { readWindow(state, linesFile(), -2000); }
BENCHMARK(BM_ReadFile_1GiBLines_LastWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReadFile_1GiBSingleLine(benchmark::State& state) { readWindow(state, sparseFile(), 1); }
BENCHMARK(BM_ReadFile_1GiBSingleLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 100 directories of 10 subdirectories of 100 files: 100 000 files, one in a thousand a ".swift".
const fs::path& tree() {
  static const fs::path root = [] {
    fs::path path = directory() / "tree";
    int file = 0;
    for (int top = 0; top < 100; ++top) {
      for (int sub = 0; sub < 10; ++sub) {
        const fs::path folder = path / ("module" + std::to_string(top)) / ("part" + std::to_string(sub));
        fs::create_directories(folder);
        for (int i = 0; i < 100; ++i, ++file) {
          const std::string name = "file" + std::to_string(file) + (file % 1000 == 0 ? ".swift" : ".txt");
          ::close(::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        }
      }
    }
    return path;
  }();
  return root;
}

void glob(benchmark::State& state, const char* pattern) {
  const GlobPattern compiled(pattern);
  GlobTool::matchingPaths(tree().string(), compiled);  // the tree is made and in the cache before timing
  std::size_t matches = 0;
  for (auto _ : state) matches = GlobTool::matchingPaths(tree().string(), compiled).size();
  state.counters["matches"] = double(matches);
}

// Walks all of it: 100 matches.
void BM_Glob_100kFiles_FewMatches(benchmark::State& state) { glob(state, "**/*.swift"); }
BENCHMARK(BM_Glob_100kFiles_FewMatches)->Unit(benchmark::kMillisecond)->UseRealTime();

// Walks all of it: no match, with a pattern of many runs.
void BM_Glob_100kFiles_NoMatch(benchmark::State& state) { glob(state, "**/*module*part*file*9*9*9*.md"); }
BENCHMARK(BM_Glob_100kFiles_NoMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stops at the 500th match.
void BM_Glob_100kFiles_FirstFiveHundred(benchmark::State& state) { glob(state, "**/*.txt"); }
BENCHMARK(BM_Glob_100kFiles_FirstFiveHundred)->Unit(benchmark::kMillisecond)->UseRealTime();

// A folder of `count` empty files, made once per count.
fs::path folderOf(std::int64_t count) {
  const fs::path path = directory() / ("folder-" + std::to_string(count));
  if (fs::exists(path)) return path;
  fs::create_directories(path);
  for (std::int64_t i = 0; i < count; ++i) {
    ::close(::open((path / ("entry" + std::to_string(i) + ".txt")).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  return path;
}

// One write_file's disk work: 1 KiB written atomically over an existing file.
void BM_Write_1KiB_InFolderOf(benchmark::State& state) {
  const fs::path file = folderOf(state.range(0)) / "target.txt";
  const std::string bytes(1024, 'x');
  kivo::platform::paths::writeFileAtomically(file, bytes);
  for (auto _ : state) kivo::platform::paths::writeFileAtomically(file, bytes);
}
BENCHMARK(BM_Write_1KiB_InFolderOf)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The first write of a file in this process, which reads the folder for temporaries an ended write
// left (each iteration a new file, removed again untimed).
void BM_FirstWrite_1KiB_InFolderOf(benchmark::State& state) {
  const fs::path folder = folderOf(state.range(0));
  const std::string bytes(1024, 'x');
  std::int64_t next = 0;
  for (auto _ : state) {
    const fs::path file = folder / ("first" + std::to_string(next++) + ".txt");
    kivo::platform::paths::writeFileAtomically(file, bytes);
    state.PauseTiming();
    fs::remove(file);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstWrite_1KiB_InFolderOf)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The risk of a read six folders deep in the project (each component of it and of the project
// looked at once, links followed).
void BM_Risk_ReadInTheProject(benchmark::State& state) {
  const fs::path project = directory() / "project";
  fs::create_directories(project / "a/b/c/d/e/f");
  std::ofstream(project / "a/b/c/d/e/f/file.txt") << "x";
  const kivo::built_in_file_tools::ReadFileTool tool;
  kivo::kit_agent_tool::ToolArgumentDictionary arguments;
  arguments.emplace("path", kivo::kit_agent_tool::ToolArgument(kivo::platform::json::Json("a/b/c/d/e/f/file.txt")));
  const std::optional<std::string> root = project.string();
  for (auto _ : state) benchmark::DoNotOptimize(tool.riskLevelInProject(arguments, root));
}
BENCHMARK(BM_Risk_ReadInTheProject)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(directory(), ignored);
  return 0;
}
