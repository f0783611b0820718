/*
 * Builds a command line that runs a shell command through a launcher with the desktop's display
 * and bus sockets covered up, and tells whether that launcher works here. desktopIsolatedLaunch
 * awaits isAvailable first and builds the command line with launch only after a positive answer.
 * The launcher path and the probe results live in one process-wide state behind a mutex, which
 * ScopedLauncher changes for its own lifetime.
 */
#include "BuiltInCommandTool/DesktopSandbox.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "KitShell/ShellError.hpp"
#include "KitShell/ShellExecutor.hpp"

namespace kivo::built_in_command_tool {
namespace {

namespace fs = std::filesystem;

// The lock guards both the path and the probe results. Failed probes are remembered too, so a
// launcher that starts working later still counts as unavailable until a ScopedLauncher drops its
// entry.
struct LauncherState {
  std::mutex lock;
  std::string path{DesktopSandbox::defaultLauncher};
  std::map<std::string, bool> probed;  // launcher path → the probe's answer
};

LauncherState& launcherState() {
  static LauncherState state;
  return state;
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The status is that of the path itself, so a symbolic link counts as a non-directory whatever it
// points to. A missing or unreadable path gives false.
bool existsAsNonDirectory(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return !error && fs::exists(status) && !fs::is_directory(status);
}

bool isDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

// "%2f"-style escapes of a D-Bus address value.
std::string unescapeAddressValue(std::string_view value) {
  // "%2f" becomes "/". An escape that is cut short or not hexadecimal is copied as it stands, "%"
  // first.
  std::string result;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const std::string hex(value.substr(i + 1, 2));
      char* end = nullptr;
      const long byte = std::strtol(hex.c_str(), &end, 16);
      if (end == hex.c_str() + 2) {
        result += static_cast<char>(byte);
        i += 2;
        continue;
      }
    }
    result += value[i];
  }
  return result;
}

// The socket paths of the unix transports of a D-Bus address list ("unix:path=/run/user/1/bus;…").
std::vector<fs::path> busSocketPaths(std::string_view addresses) {
  std::vector<fs::path> paths;
  std::size_t start = 0;
  while (start <= addresses.size()) {
    // A missing separator gives npos, which min turns into the end of the text; start then becomes
    // size + 1 and the loop ends. "unix:path=/a,guid=1;tcp:host=x" yields only "/a".
    const std::size_t end = std::min(addresses.find(';', start), addresses.size());
    const std::string_view address = addresses.substr(start, end - start);
    if (address.starts_with("unix:")) {
      std::string_view pairs = address.substr(5);
      std::size_t at = 0;
      while (at <= pairs.size()) {
        const std::size_t comma = std::min(pairs.find(',', at), pairs.size());
        const std::string_view pair = pairs.substr(at, comma - at);
        if (pair.starts_with("path=")) paths.emplace_back(unescapeAddressValue(pair.substr(5)));
        at = comma + 1;
      }
    }
    start = end + 1;
  }
  return paths;
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Runs /bin/true under the launcher with the whole root bound, since an executable launcher may
// still be unable to set up its mounts on this system. The path is taken by value because the
// coroutine uses it after suspending.
platform::async::Task<bool> probe(std::string launcher) {
  if (!isExecutableFile(launcher)) co_return false;
  kit_shell::ShellOptions options = kit_shell::ShellOptions::default_();
  // A non-zero exit then arrives as a result and is judged by its exit code below; a ShellError
  // also counts as unavailable.
  options.throwsOnError = false;
  options.timeout = 30.0;
  std::vector<std::string> arguments{"--dev-bind", "/", "/", "--", "/bin/true"};
  try {
    auto running = kit_shell::ShellExecutor::execute(launcher, std::move(arguments), options);
    const kit_shell::ShellResult result = co_await std::move(running);
    co_return result.exitCode == 0;
  } catch (const kit_shell::ShellError&) {
    co_return false;
  }
}

}  // namespace

Launch DesktopSandbox::launch(const std::string& shell, const std::string& command) {
  std::vector<fs::path> masked;
  std::vector<fs::path> hidden;
  const std::string runtime = environmentValue("XDG_RUNTIME_DIR");
  if (!runtime.empty()) {
    const fs::path runtimeDirectory(runtime);
    std::error_code error;
    // A directory that can't be opened yields no entries, and an error midway ends the loop with
    // the entries found so far.
    for (fs::directory_iterator entry(runtimeDirectory, error), end; !error && entry != end; entry.increment(error)) {
      const fs::path& path = entry->path();
      if (path.filename().string().starts_with("wayland-") && existsAsNonDirectory(path)) masked.push_back(path);
    }
    // Directory order is unspecified; sorting keeps the arguments the same from call to call.
    std::sort(masked.begin(), masked.end());
    if (existsAsNonDirectory(runtimeDirectory / "bus")) masked.push_back(runtimeDirectory / "bus");
  }
  for (const fs::path& path : busSocketPaths(environmentValue("DBUS_SESSION_BUS_ADDRESS"))) {
    // The session address often names the same socket as the "bus" entry above, which must not be
    // masked twice.
    if (existsAsNonDirectory(path) && std::find(masked.begin(), masked.end(), path) == masked.end()) {
      masked.push_back(path);
    }
  }
  if (isDirectory("/tmp/.X11-unix")) hidden.emplace_back("/tmp/.X11-unix");
  if (!runtime.empty() && isDirectory(fs::path(runtime) / "at-spi")) hidden.push_back(fs::path(runtime) / "at-spi");

  // The root bind comes first because later mounts are laid over it; placed after them, it would
  // cover the masks again.
  Launch launch{launcherPath(), {"--dev-bind", "/", "/"}};
  for (const fs::path& path : masked) {
    // Sockets are files, so /dev/null is bound over them, while the directories below get an empty
    // tmpfs.
    launch.arguments.insert(launch.arguments.end(), {"--ro-bind", "/dev/null", path.string()});
  }
  for (const fs::path& path : hidden) launch.arguments.insert(launch.arguments.end(), {"--tmpfs", path.string()});
  for (const char* variable :
       {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"}) {
    launch.arguments.insert(launch.arguments.end(), {"--unsetenv", std::string(variable)});
  }
  // "--" ends the launcher's own options. The command stays a single argument, so it needs no
  // extra quoting.
  launch.arguments.insert(launch.arguments.end(), {"--", shell, "-lc", command});
  return launch;
}

platform::async::Task<bool> DesktopSandbox::isAvailable() {
  const std::string launcher = launcherPath();
  {
    // The inner block releases the mutex before the probe is awaited; a lock held across the
    // suspension would block other callers and might be released on another thread.
    LauncherState& state = launcherState();
    std::lock_guard guard(state.lock);
    if (const auto known = state.probed.find(launcher); known != state.probed.end()) co_return known->second;
  }
  // Two first calls at once may both probe; they find the same answer.
  auto probing = probe(launcher);
  const bool available = co_await std::move(probing);
  LauncherState& state = launcherState();
  std::lock_guard guard(state.lock);
  state.probed.emplace(launcher, available);
  co_return available;
}

// Gives nullopt when the launcher is unavailable, leaving the caller to decide what happens then.
// Both strings are taken by value so they outlive the wait.
platform::async::Task<std::optional<Launch>> DesktopSandbox::desktopIsolatedLaunch(std::string shell,
                                                                                   std::string command) {
  auto checking = isAvailable();
  if (!co_await std::move(checking)) co_return std::nullopt;
  co_return launch(shell, command);
}

std::string DesktopSandbox::launcherPath() {
  LauncherState& state = launcherState();
  std::lock_guard guard(state.lock);
  return state.path;
}

DesktopSandbox::ScopedLauncher::ScopedLauncher(std::string path) {
  LauncherState& state = launcherState();
  std::lock_guard guard(state.lock);
  previous_ = std::exchange(state.path, std::move(path));
  // After the exchange, state.path is the new launcher, so its old answer is forgotten and the
  // next isAvailable probes it afresh.
  state.probed.erase(state.path);
}

// Drops the temporary launcher's answer before restoring the previous path. Nested scopes must end
// in reverse order, or an outdated path is put back.
DesktopSandbox::ScopedLauncher::~ScopedLauncher() {
  LauncherState& state = launcherState();
  std::lock_guard guard(state.lock);
  state.probed.erase(state.path);
  state.path = std::move(previous_);
}

}  // namespace kivo::built_in_command_tool
