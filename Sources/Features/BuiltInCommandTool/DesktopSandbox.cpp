/*
 * Builds the bubblewrap command line that hides the desktop's sockets and variables from a shell
 * command, and finds out whether bubblewrap can start here at all. An asynchronous request goes
 * from desktopIsolatedLaunch through isAvailable and unavailabilityReason to probe, and only a
 * successful answer leads on to launch. The launcher path and the probe answers sit in one
 * process-wide state behind a mutex. launch itself never probes, and reads the environment and the
 * file system afresh on each call.
 */
#include "BuiltInCommandTool/DesktopSandbox.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "KitShell/ShellError.hpp"
#include "KitShell/ShellExecutor.hpp"

namespace kivo::built_in_command_tool {
namespace {

namespace fs = std::filesystem;

// The lock guards both the path and the map; hold it for every access to either.
struct LauncherState {
  std::mutex lock;
  std::string path{DesktopSandbox::defaultLauncher};
  // launcher path → the probe's answer: nothing when the sandbox starts, else why it does not
  std::map<std::string, std::optional<std::string>> probed;
};

// Hands out the state unlocked, so the caller takes the lock. The local static is built on first
// use, which the language makes thread-safe.
LauncherState& launcherState() {
  static LauncherState state;
  return state;
}

// An unset variable and an empty one both come back as an empty string.
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// A socket (or a file beside one, as a lock file) that /dev/null can be bound over; a link is
// followed, so a link to a directory is left alone.
bool isMaskable(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && (fs::is_socket(status) || fs::is_regular_file(status));
}

// Unlike isMaskable, does not follow a link: a link to a directory answers false and gets no
// tmpfs.
bool isDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

// "%2f"-style escapes of a D-Bus address value.
std::string unescapeAddressValue(std::string_view value) {
  std::string result;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const std::string hex(value.substr(i + 1, 2));
      char* end = nullptr;
      const long byte = std::strtol(hex.c_str(), &end, 16);
      // Both characters must be hex digits: "%2f" becomes "/", while "%zz" is kept as it stands.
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
    // With no further ";" the end is the text's size, so start then passes the size and the loop
    // stops. For "unix:path=/a;unix:path=/b" (25 bytes) the ends are 12 and 25.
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
  // The regular-file test is needed because X_OK also succeeds on a directory that may be
  // searched.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// What bubblewrap said on standard error, on one line and cut to a readable length.
std::string launcherMessage(const std::string& standardError) {
  constexpr std::size_t longest = 400;
  std::string line;
  for (const char c : standardError) {
    if (c == '\n' || c == '\r') {
      // A run of line breaks becomes one space and leading ones vanish: "a\r\nb" gives "a b".
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.size() > longest) line = line.substr(0, longest) + "…";
  return line;
}

platform::async::Task<std::optional<std::string>> probe(std::string launcher) {
  if (!isExecutableFile(launcher)) co_return "'" + launcher + "' is not an executable file";
  kit_shell::ShellOptions options = kit_shell::ShellOptions::default_();
  options.throwsOnError = false;
  options.timeout = 30.0;
  // The same root bind that launch starts with, but without the masks, so the answer does not
  // depend on which sockets exist.
  std::vector<std::string> arguments{"--dev-bind", "/", "/", "--", "/bin/true"};
  try {
    auto running = kit_shell::ShellExecutor::execute(launcher, std::move(arguments), options);
    const kit_shell::ShellResult result = co_await std::move(running);
    if (result.exitCode == 0) co_return std::nullopt;
    const std::string said = launcherMessage(result.standardError);
    co_return "'" + launcher + "' could not start a sandbox (exit status " + std::to_string(result.exitCode) +
        (said.empty() ? ", nothing on standard error)" : "): " + said);
  } catch (const kit_shell::ShellError& error) {
    co_return std::string(error.what());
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
    for (fs::directory_iterator entry(runtimeDirectory, error), end; !error && entry != end; entry.increment(error)) {
      const fs::path& path = entry->path();
      if (path.filename().string().starts_with("wayland-") && isMaskable(path)) masked.push_back(path);
    }
    // Directory order is unspecified; sorting gives the same arguments for the same set of
    // sockets.
    std::sort(masked.begin(), masked.end());
    if (isMaskable(runtimeDirectory / "bus")) masked.push_back(runtimeDirectory / "bus");
  }
  for (const fs::path& path : busSocketPaths(environmentValue("DBUS_SESSION_BUS_ADDRESS"))) {
    // The bus address often names the "bus" socket already added above. Paths are compared as
    // spelled, so two spellings of one socket are both masked.
    if (isMaskable(path) && std::find(masked.begin(), masked.end(), path) == masked.end()) {
      masked.push_back(path);
    }
  }
  if (isDirectory("/tmp/.X11-unix")) hidden.emplace_back("/tmp/.X11-unix");
  if (!runtime.empty() && isDirectory(fs::path(runtime) / "at-spi")) hidden.push_back(fs::path(runtime) / "at-spi");

  // bubblewrap applies its mounts in the order given, so the root bind has to come first; placed
  // later, it would cover the masks.
  Launch launch{launcherPath(), {"--dev-bind", "/", "/"}};
  for (const fs::path& path : masked) {
    launch.arguments.insert(launch.arguments.end(), {"--ro-bind", "/dev/null", path.string()});
  }
  for (const fs::path& path : hidden) launch.arguments.insert(launch.arguments.end(), {"--tmpfs", path.string()});
  for (const char* variable :
       {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"}) {
    launch.arguments.insert(launch.arguments.end(), {"--unsetenv", std::string(variable)});
  }
  // The command stays a single argument, so it needs no quoting here and only the inner shell
  // parses it.
  launch.arguments.insert(launch.arguments.end(), {"--", shell, "-lc", command});
  return launch;
}

platform::async::Task<std::optional<std::string>> DesktopSandbox::unavailabilityReason() {
  // One copy serves the lookup, the probe and the store, so an answer is filed under the path it
  // was made for even if the launcher is replaced meanwhile.
  const std::string launcher = launcherPath();
  {
    // This block releases the lock before the co_await below; a mutex held across a suspension
    // could block other callers or be unlocked on another thread.
    LauncherState& state = launcherState();
    std::lock_guard guard(state.lock);
    if (const auto known = state.probed.find(launcher); known != state.probed.end()) co_return known->second;
  }
  // Two first calls at once may both probe; they find the same answer.
  auto probing = probe(launcher);
  std::optional<std::string> reason = co_await std::move(probing);
  LauncherState& state = launcherState();
  std::lock_guard guard(state.lock);
  state.probed.emplace(launcher, reason);
  co_return reason;
}

platform::async::Task<bool> DesktopSandbox::isAvailable() {
  auto asking = unavailabilityReason();
  const std::optional<std::string> reason = co_await std::move(asking);
  co_return !reason;
}

platform::async::Task<std::optional<Launch>> DesktopSandbox::desktopIsolatedLaunch(std::string shell,
                                                                                   std::string command) {
  auto checking = isAvailable();
  if (!co_await std::move(checking)) co_return std::nullopt;
  // Sockets are looked up only now, after any probe has finished.
  co_return launch(shell, command);
}

std::string DesktopSandbox::launcherPath() {
  LauncherState& state = launcherState();
  std::lock_guard guard(state.lock);
  return state.path;
}

// Nested scopes must end in reverse order of creation, as each one restores the path it found.
DesktopSandbox::ScopedLauncher::ScopedLauncher(std::string path) {
  LauncherState& state = launcherState();
  std::lock_guard guard(state.lock);
  previous_ = std::exchange(state.path, std::move(path));
  // After the exchange this is the new path, so its next check probes again instead of reusing an
  // old answer.
  state.probed.erase(state.path);
}

DesktopSandbox::ScopedLauncher::~ScopedLauncher() {
  LauncherState& state = launcherState();
  std::lock_guard guard(state.lock);
  // Must come before the path is restored, so that the replaced launcher's answer is dropped and
  // the previous launcher's is kept.
  state.probed.erase(state.path);
  state.path = std::move(previous_);
}

}  // namespace kivo::built_in_command_tool
