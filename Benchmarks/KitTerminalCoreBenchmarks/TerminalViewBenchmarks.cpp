// The terminal view keeping up with a flood of output, 50 MB of mixed lines (ASCII, SGR colours,
// Chinese) on a 120 × 40 grid, while the main thread, once every 16.7 ms frame in which the screen
// changed, takes the screen and builds, lays out and lists for painting the grid's views:
//   KitTerminalCoreBenchmarks --benchmark_filter='CatFlood'    `cat` of the file on the view's
//       pseudo-terminal, read and fed to the emulator by the view's own two threads
//   KitTerminalCoreBenchmarks --benchmark_filter='FeedFlood'   the same bytes, as the
//       pseudo-terminal hands them over ("\r\n" line ends), given to the emulator in 64 KiB reads
//       from a thread of their own: what the view can process
//   KitTerminalCoreBenchmarks --benchmark_filter='FeedCpuTime' the feeding thread's processor
//       time for 20 MB of the lines, all three in turn or each alone
//   KitTerminalCoreBenchmarks --benchmark_filter='PtyFloor'    the same `cat` on a pseudo-terminal
//       read by a loop that throws the bytes away: the most CatFlood can reach on the machine
// Reported: bytes of the file processed per second of wall time and the frames drawn.

#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "KitTerminalCore/KivoTerminalView.hpp"
#include "KitTerminalCore/TerminalSessionViews.hpp"
#include "KivoUICore/TextMeasurer.hpp"
#include "KivoUICore/ViewGraph.hpp"

namespace {

using kivo::kit_terminal_core::KivoTerminalView;
using kivo::kit_terminal_core::TerminalGridView;
namespace ui = kivo::ui_core;

constexpr std::size_t fileBytes = 50u * 1000 * 1000;

// The flood's lines, in turn.
constexpr std::string_view floodLines[] = {
    "plain text of a build log line: compiling Sources/KitTerminalCore/KivoTerminalView.cpp\n",
    "\x1b[31merror\x1b[0m: \x1b[1mexpected ';'\x1b[0m at line 42 \x1b[32mok\x1b[0m \x1b[44mblue\x1b[0m\n",
    "\xe4\xb8\xad\xe6\x96\x87\xe8\xbe\x93\xe5\x87\xba \xe6\xb5\x8b\xe8\xaf\x95 mixed with ASCII 0123456789\n",
};

// What the pseudo-terminal hands over of `text`: its line discipline ends each line with "\r\n".
std::string asTerminalGivesIt(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (const char byte : text) {
    if (byte == '\n') bytes.push_back('\r');
    bytes.push_back(byte);
  }
  return bytes;
}

// The 50 MB file the runs read, written once per process and removed when it exits.
struct FloodFile {
  std::filesystem::path path;
  ~FloodFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::filesystem::path& floodFile() {
  static const FloodFile flood{[] {
    const auto file = std::filesystem::temp_directory_path() / ("kivo-terminal-flood-" + std::to_string(::getpid()));
    std::ofstream out(file, std::ios::binary);
    std::size_t written = 0;
    for (std::size_t index = 0; written < fileBytes; ++index) {
      const std::string_view line = floodLines[index % 3];
      out << line;
      written += line.size();
    }
    return file;
  }()};
  return flood.path;
}

// Draws a frame whenever the screen changed, once per 16.7 ms, until `finished` holds; the frames.
long drawFrames(KivoTerminalView& view, const std::function<bool()>& finished) {
  ui::ViewGraph graph(ui::AnyView(TerminalGridView{}));
  graph.setTextMeasurer(std::make_shared<ui::FixedMetricsTextMeasurer>());
  const ui::Size size{120 * KivoTerminalView::cellWidth, 40 * KivoTerminalView::cellHeight};
  const auto frame = std::chrono::microseconds(16667);
  auto next = std::chrono::steady_clock::now();
  std::uint64_t drawn = ~0ull;
  long frames = 0;
  while (true) {
    const bool done = finished();
    const std::uint64_t revision = view.revision();
    if (revision != drawn) {
      graph.setRoot(ui::AnyView(TerminalGridView{view.screen(), view.nativeBackgroundColor(), view.caretColor(),
                                                 view.selectedTextBackgroundColor(), std::nullopt}));
      graph.update();
      graph.layout(size);
      benchmark::DoNotOptimize(graph.displayList());
      drawn = revision;
      ++frames;
    }
    if (done) return frames;
    next += frame;
    std::this_thread::sleep_until(next);
  }
}

std::shared_ptr<KivoTerminalView> makeGrid() {
  auto view = KivoTerminalView::make({120 * KivoTerminalView::cellWidth, 40 * KivoTerminalView::cellHeight});
  view->viewDidMoveToWindow(true);
  return view;
}

void BM_FeedFlood(benchmark::State& state) {
  std::ifstream in(floodFile(), std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string bytes = asTerminalGivesIt(file);
  long frames = 0;
  for (auto _ : state) {
    auto view = makeGrid();
    std::atomic<bool> fed{false};
    std::thread reader([&] {
      for (std::size_t at = 0; at < bytes.size(); at += 65536)
        view->receiveOutput(std::string_view(bytes).substr(at, 65536));
      fed.store(true);
    });
    frames += drawFrames(*view, [&] { return fed.load(); });
    reader.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(file.size()) * state.iterations());
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FeedFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CatFlood(benchmark::State& state) {
  const auto bytes = std::filesystem::file_size(floodFile());
  long frames = 0;
  for (auto _ : state) {
    auto view = makeGrid();
    view->startProcess("/bin/cat", {floodFile().string()}, {"TERM=xterm-256color", "LANG=C.UTF-8"}, "cat", std::nullopt);
    frames += drawFrames(*view, [&] { return !view->process() || !view->process()->isRunning(); });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CatFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Feeding alone, as the feeding thread's processor time: 20 MB of the flood's lines (argument -1)
// or of one of them (0 to 2) as the pseudo-terminal hands them over, in 64 KiB writes, no frames.
void BM_FeedCpuTime(benchmark::State& state) {
  const auto kind = state.range(0);
  std::string text;
  for (std::size_t index = 0; text.size() < 20u * 1000 * 1000; ++index)
    text += floodLines[kind < 0 ? index % 3 : static_cast<std::size_t>(kind)];
  const std::string bytes = asTerminalGivesIt(text);
  for (auto _ : state) {
    auto view = makeGrid();
    timespec start{}, end{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (std::size_t at = 0; at < bytes.size(); at += 65536)
      view->receiveOutput(std::string_view(bytes).substr(at, 65536));
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    state.SetIterationTime(static_cast<double>(end.tv_sec - start.tv_sec) +
                           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_FeedCpuTime)->DenseRange(-1, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The floor under CatFlood: the same `cat` on a pseudo-terminal of the same size, read in 64 KiB
// reads by a loop that throws the bytes away.
void BM_PtyFloor(benchmark::State& state) {
  const auto bytes = std::filesystem::file_size(floodFile());
  std::size_t carried = 0;
  for (auto _ : state) {
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 40;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      ::execl("/bin/cat", "cat", floodFile().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::vector<char> buffer(65536);
    while (true) {
      const ssize_t length = ::read(master, buffer.data(), buffer.size());
      if (length > 0) {
        carried += static_cast<std::size_t>(length);
        continue;
      }
      if (length < 0 && errno == EINTR) continue;
      break;  // EIO once cat has closed the terminal
    }
    ::close(master);
    ::waitpid(pid, nullptr, 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["carried"] = benchmark::Counter(static_cast<double>(carried) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PtyFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
