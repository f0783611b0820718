// kivo-desktop launched afresh on a fresh data root (Qt's offscreen platform, 1000 × 760): the time
// from the launch to the loading screen's first appearance and to the workbench's (the ready
// marker), each as the window logs it right as the screen is evaluated for its first frame, and
// the resident memory with the workbench shown (read 0.5 s after it appeared).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Launch {
  double loadingMs = -1, readyMs = -1, residentMiB = -1;
};

double residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

Launch launchOnce() {
  std::string pattern = (fs::temp_directory_path() / "kivo-desktop-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  const fs::path root = pattern;
  for (const char* folder : {"data", "config", "cache", "runtime"}) fs::create_directories(root / folder);
  fs::permissions(root / "runtime", fs::perms::owner_all);
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe[1], 2);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("KIVO_LOG_LEVEL", "info", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(KIVO_DESKTOP, KIVO_DESKTOP, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe[1]);
  Launch launch;
  std::string buffer;
  char chunk[4096];
  auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
  while (launch.readyMs < 0) {
    const ssize_t n = ::read(pipe[0], chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, std::size_t(n));
    if (launch.loadingMs < 0 && buffer.find("Main window shows the loading screen") != std::string::npos) launch.loadingMs = since();
    if (buffer.find("Main window shows the workbench") != std::string::npos) launch.readyMs = since();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  launch.residentMiB = residentMiB(pid);
  ::kill(pid, SIGTERM);
  // Drain the log so the program never blocks on a full pipe while it ends.
  while (::read(pipe[0], chunk, sizeof chunk) > 0) {
  }
  ::close(pipe[0]);
  ::waitpid(pid, nullptr, 0);
  fs::remove_all(root);
  return launch;
}

void BM_DesktopLaunch(benchmark::State& state) {
  std::vector<Launch> launches;
  for (auto _ : state) {
    const Launch launch = launchOnce();
    if (launch.readyMs < 0) {
      state.SkipWithError("kivo-desktop did not show the workbench");
      return;
    }
    state.SetIterationTime(launch.readyMs / 1000.0);
    launches.push_back(launch);
  }
  auto median = [&](double Launch::*field) {
    std::vector<double> values;
    for (const auto& launch : launches) values.push_back(launch.*field);
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
  };
  state.counters["loading_ms"] = median(&Launch::loadingMs);
  state.counters["ready_ms"] = median(&Launch::readyMs);
  state.counters["rss_MiB"] = median(&Launch::residentMiB);
}
BENCHMARK(BM_DesktopLaunch)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
