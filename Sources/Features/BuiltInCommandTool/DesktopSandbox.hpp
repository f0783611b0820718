#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Async/Task.hpp"

namespace kivo::built_in_command_tool {

// A program to start and its arguments; the program is an absolute path.
struct Launch {
  std::string executable;
  std::vector<std::string> arguments;

  friend bool operator==(const Launch&, const Launch&) = default;
};

// Runs commands cut off from the desktop, through bubblewrap: the whole file system is bound as it
// is, the display and session-bus sockets that exist are masked, and the display and bus variables
// are unset, so a command cannot drive windows, synthesise input or reach desktop services through
// them. This is desktop isolation, not a security boundary: files, network, processes and devices
// stay open, abstract sockets stay reachable, and without privileges (a user namespace) setuid
// programs do not work inside.
//
// Only paths that exist are masked (bubblewrap would create a missing target on the host, as "/" is
// bound writable). No new session, no death with the parent, no new network or process namespace:
// the command stays in the process group its runner ends, may outlive the call as a background
// task, keeps the network, and its process ids are the host's.
struct DesktopSandbox {
  DesktopSandbox() = delete;

  static constexpr std::string_view defaultLauncher = "/usr/bin/bwrap";

  // The launch of `shell -lc command` in the sandbox, with the sockets that exist now masked:
  // $XDG_RUNTIME_DIR/wayland-*, $XDG_RUNTIME_DIR/bus and the path of every unix address in
  // DBUS_SESSION_BUS_ADDRESS (each bound over by /dev/null); /tmp/.X11-unix and
  // $XDG_RUNTIME_DIR/at-spi (each hidden under an empty tmpfs).
  static Launch launch(const std::string& shell, const std::string& command);

  // Whether the launcher is an executable file and one probe run of it (an empty sandbox running
  // /bin/true) succeeded; user namespaces are often turned off in containers. The probe runs once
  // per launcher path and process; its answer is kept.
  static platform::async::Task<bool> isAvailable();
  // Why the sandbox is unavailable, from the same probe: the launcher is not an executable file,
  // it could not be started, or it failed, with what it wrote on standard error (bubblewrap says
  // there why, for instance "bwrap: Failed to make / slave: Invalid argument" where "/" is not a
  // mount point); nothing when it is available.
  static platform::async::Task<std::optional<std::string>> unavailabilityReason();

  // launch() when the sandbox is available, else none.
  static platform::async::Task<std::optional<Launch>> desktopIsolatedLaunch(std::string shell, std::string command);

  // The launcher in use: defaultLauncher unless a ScopedLauncher replaced it.
  static std::string launcherPath();

  // Uses another launcher for as long as it lives (for tests), then the one before.
  class ScopedLauncher {
   public:
    explicit ScopedLauncher(std::string path);
    ~ScopedLauncher();
    ScopedLauncher(const ScopedLauncher&) = delete;
    ScopedLauncher& operator=(const ScopedLauncher&) = delete;

   private:
    std::string previous_;
  };
};

}  // namespace kivo::built_in_command_tool
