// kivo-desktop launched afresh on a fresh data root (Qt's offscreen platform, 1000 × 760): the time
// from the launch to the loading screen's first appearance and to the workbench's (the ready
// marker), each as the window logs it right as the screen is evaluated for its first frame, and
// the resident memory with the workbench shown (read 0.5 s after it appeared).
//
// Under a private X server and session bus (Xvfb, the accessibility bus on), in one run beside a
// minimal Qt 6 Widgets window (KivoDesktopFloorWindow): the time from the launch until a screen
// reader finds ".main.ready" (the floor: its label), the resident memory idle 8 s later, and then
// after every settings page was opened once through the screen reader and the settings window
// closed (read 1 s after it went), and after a second such round.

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

// The program measured: kivo-desktop of this build, or the one KIVO_DESKTOP_BENCH_PROGRAM names (a
// build before, for runs in turn with it).
const char* desktopProgram() {
  const char* other = std::getenv("KIVO_DESKTOP_BENCH_PROGRAM");
  return other && *other ? other : KIVO_DESKTOP;
}

struct Launch {
  double loadingMs = -1, readyMs = -1, residentMiB = -1;
};

// The process's resident memory (`field` "VmRSS:"), or the private part of it ("RssAnon:": what
// is not pages of files), in MiB.
double residentMiB(pid_t pid, const std::string& field = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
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
  if (pid < 0) {  // kill() below would take -1 for every process
    ::close(pipe[0]);
    ::close(pipe[1]);
    fs::remove_all(root);
    return {};
  }
  if (pid == 0) {
    ::dup2(pipe[1], 2);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("KIVO_LOG_LEVEL", "info", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(desktopProgram(), desktopProgram(), static_cast<char*>(nullptr));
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

// The private X server and session bus of the screen-reader launches, started at the first.
struct PrivateSession {
  PrivateSession() {
    // A runtime folder of its own: the accessibility bus's socket lies there, and one shared with
    // another session on the machine would be taken over by it.
    char runtimeTemplate[] = "/tmp/kivo-bench-runtime-XXXXXX";
    if (::mkdtemp(runtimeTemplate) == nullptr) return;
    runtime = runtimeTemplate;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    server = startReporting({"/usr/bin/Xvfb", "-displayfd", "@FD@", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, display);
    bus = startReporting({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=@FD@"}, address);
    if (server < 0 || bus < 0) return;
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // The accessibility bus from the start, as where a screen reader runs.
    ::system("/usr/bin/dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1");
    ok = true;
  }
  ~PrivateSession() {
    for (pid_t pid : {bus, server})
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    if (!runtime.empty()) {
      std::error_code ignored;
      fs::remove_all(runtime, ignored);
    }
  }
  static pid_t startReporting(std::vector<std::string> command, std::string& line) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    for (auto& arg : command)
      if (const auto at = arg.find("@FD@"); at != std::string::npos) arg.replace(at, 4, std::to_string(fds[1]));
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      std::vector<char*> argv;
      for (auto& arg : command) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    return line.empty() ? -1 : pid;
  }
  pid_t server = -1, bus = -1;
  std::string display, address, runtime;
  bool ok = false;
};

PrivateSession& privateSession() {
  static PrivateSession session;
  return session;
}

// A child whose standard input and output are pipes of ours.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string buffer;
  // The next line it prints; empty at its end.
  std::string line() {
    char chunk[512];
    for (;;) {
      if (const auto end = buffer.find('\n'); end != std::string::npos) {
        std::string next = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        return next;
      }
      const ssize_t n = ::read(out, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer.append(chunk, std::size_t(n));
    }
  }
  void end() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

Child spawn(const std::vector<std::string>& command, const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  int toChild[2], fromChild[2];
  Child child;
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  child.in = toChild[1];
  child.out = fromChild[0];
  return child;
}

struct SeenLaunch {
  double seenMs = -1, idleMiB = -1, afterSettingsMiB = -1, idleAnonMiB = -1, afterSettingsAnonMiB = -1;
  double afterSecondSettingsMiB = -1;  // after a second such round
};

// One launch of `program` seen by the screen reader: until it finds `marker` in the application
// `application`, the memory 1 s later and, with `settings`, after the settings round.
SeenLaunch launchSeen(const std::string& program, const std::string& application, const std::string& marker, bool settings) {
  SeenLaunch launch;
  std::string pattern = (fs::temp_directory_path() / "kivo-desktop-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return launch;
  const fs::path root = pattern;
  for (const char* folder : {"data", "config", "cache", "runtime"}) fs::create_directories(root / folder);
  fs::permissions(root / "runtime", fs::perms::owner_all);
  Child reader = spawn({"/usr/bin/python3", KIVO_ATSPI_DRIVER, application, marker});
  if (reader.line() != "listening") {
    reader.end();
    return launch;
  }
  const auto start = Clock::now();
  Child target = spawn({program}, {{"XDG_DATA_HOME", (root / "data").string()},
                                   {"XDG_CONFIG_HOME", (root / "config").string()},
                                   {"XDG_CACHE_HOME", (root / "cache").string()},
                                   {"XDG_RUNTIME_DIR", (root / "runtime").string()},
                                   {"QT_QPA_PLATFORM", "xcb"},
                                   {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
  if (reader.line() == "seen") {
    launch.seenMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Idle: after the work a launch leaves for later (the model lists' first refresh, which waits
    // 2 s, and what follows it settle within about 6 s).
    std::this_thread::sleep_for(std::chrono::seconds(8));
    launch.idleMiB = residentMiB(target.pid);
    launch.idleAnonMiB = residentMiB(target.pid, "RssAnon:");
    // A round counts when the sidebar had pages to go through.
    auto settingsRound = [&] {
      (void)!::write(reader.in, "settings\n", 9);
      const std::string closed = reader.line();
      if (closed.rfind("closed ", 0) != 0 || std::atoi(closed.c_str() + 7) < 2) return false;
      std::this_thread::sleep_for(std::chrono::seconds(1));
      return true;
    };
    if (settings && settingsRound()) {
      launch.afterSettingsMiB = residentMiB(target.pid);
      launch.afterSettingsAnonMiB = residentMiB(target.pid, "RssAnon:");
      if (settingsRound()) launch.afterSecondSettingsMiB = residentMiB(target.pid);
    }
  }
  target.end();
  reader.end();
  fs::remove_all(root);
  return launch;
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// kivo-desktop and the floor window launched in turn, each seen by the screen reader.
void BM_DesktopBesideFloorUnderXvfb(benchmark::State& state) {
  if (!privateSession().ok) {
    state.SkipWithError("no private X server and session bus");
    return;
  }
  std::vector<double> seen, idle, after, idleAnon, afterAnon, afterSecond, floorSeen, floorIdle;
  for (auto _ : state) {
    const SeenLaunch desktop = launchSeen(desktopProgram(), "Kivo", "Kivo main window ready", true);
    const SeenLaunch floor = launchSeen(KIVO_FLOOR_WINDOW, "KivoFloor", "Floor window ready", false);
    if (desktop.seenMs < 0 || floor.seenMs < 0 || desktop.afterSecondSettingsMiB < 0) {
      state.SkipWithError("a screen reader did not find a window ready, or the settings round failed");
      return;
    }
    state.SetIterationTime(desktop.seenMs / 1000.0);
    seen.push_back(desktop.seenMs);
    idle.push_back(desktop.idleMiB);
    after.push_back(desktop.afterSettingsMiB);
    idleAnon.push_back(desktop.idleAnonMiB);
    afterAnon.push_back(desktop.afterSettingsAnonMiB);
    afterSecond.push_back(desktop.afterSecondSettingsMiB);
    floorSeen.push_back(floor.seenMs);
    floorIdle.push_back(floor.idleMiB);
  }
  state.counters["ready_ms"] = medianOf(seen);
  state.counters["ready_max_ms"] = *std::max_element(seen.begin(), seen.end());
  state.counters["floor_ms"] = medianOf(floorSeen);
  state.counters["rss_idle_MiB"] = medianOf(idle);
  state.counters["rss_after_settings_MiB"] = medianOf(after);
  state.counters["rss_after_second_settings_MiB"] = medianOf(afterSecond);
  state.counters["anon_idle_MiB"] = medianOf(idleAnon);
  state.counters["anon_after_settings_MiB"] = medianOf(afterAnon);
  state.counters["floor_rss_MiB"] = medianOf(floorIdle);
}
BENCHMARK(BM_DesktopBesideFloorUnderXvfb)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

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
