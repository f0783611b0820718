/*
 * Checks the desktop sandbox with real processes: shells started through the launch it builds, and
 * small stub scripts put in the place of bubblewrap to make it fail. The launch depends on this
 * process's environment and on the launcher in force, so the tests change both through scope
 * guards before they ask for a launch or a reason. Each test first requires or expects that the
 * real launcher works, so that later results can be put down to what the test changed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BackgroundTasksTests/BackgroundTasksTestSupport.hpp"
#include "BuiltInCommandTool/DesktopSandbox.hpp"
#include "CommandToolTestSupport.hpp"
#include "KitShell/ShellExecutor.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::built_in_command_tool {
namespace {

namespace fs = std::filesystem;
using test::ScopedVariable;

// Joins standard output and exit status with a bar so that one comparison covers both: no output
// and status 143 give "|143". A non-zero exit must not throw here, because the callers expect one.
std::string runInSandbox(platform::async::ScopedMainActor& main, const std::string& command) {
  const Launch launch = DesktopSandbox::launch("/bin/zsh", command);
  kit_shell::ShellOptions options = kit_shell::ShellOptions::default_();
  options.throwsOnError = false;
  options.timeout = 60.0;  // a guard against hangs only
  const kit_shell::ShellResult result = background_tasks_test::await(
      main, kit_shell::ShellExecutor::execute(launch.executable, launch.arguments, options));
  return result.standardOutput + "|" + std::to_string(result.exitCode);
}

TEST(DesktopSandboxTest, MasksTheDisplayAndBusSocketsThatExistAndUnsetsTheirVariables) {
  platform::async::ScopedMainActor main;
  // Where bubblewrap cannot start, this says why (see the README on what the command tool needs).
  ASSERT_EQ(background_tasks_test::await(main, DesktopSandbox::unavailabilityReason()), std::nullopt);
  const fs::path runtime = kivo::test::makeTempDirectory("runtime");
  // The first two sockets are the ones the environment below names; the third is named by no
  // variable and must stay reachable inside the sandbox.
  const test::ListeningSocket bus(runtime / "bus");
  const test::ListeningSocket wayland(runtime / "wayland-0");
  const test::ListeningSocket other(runtime / "other");
  // Neither a directory nor a link to one can be bound over; they are left alone.
  fs::create_directory(runtime / "wayland-directory");
  fs::create_directory_symlink(runtime / "wayland-directory", runtime / "wayland-link");
  const fs::path emptyRuntime = kivo::test::makeTempDirectory("empty-runtime");

  // These act on the test process itself, so they must be in place before the probe runs, outside
  // as well as inside the sandbox.
  const ScopedVariable runtimeDirectory("XDG_RUNTIME_DIR", runtime.string());
  const ScopedVariable busAddress("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "bus").string() + ",guid=1");
  const ScopedVariable display("DISPLAY", ":77");
  const ScopedVariable waylandDisplay("WAYLAND_DISPLAY", "wayland-0");
  // No socket is made for this address, so the test can check only that the variable is gone, not
  // that anything was masked.
  const ScopedVariable accessibilityBus("AT_SPI_BUS_ADDRESS", "unix:path=/nowhere");

  // The unmasked socket is reachable, so a refusal of the others is the mask's doing.
  const std::string probe =
      "zmodload zsh/net/socket; for s in bus wayland-0 other; do zsocket $XDG_RUNTIME_DIR/$s 2>/dev/null && echo "
      "${s}:open || echo ${s}:refused; done; echo \"[$DISPLAY][$WAYLAND_DISPLAY][$DBUS_SESSION_BUS_ADDRESS]"
      "[$AT_SPI_BUS_ADDRESS]\"; pwd; exit 7";
  const std::string outside =
      background_tasks_test::await(main, kit_shell::ShellExecutor::execute("/bin/zsh", {"-c", probe},
                                                                           [] {
                                                                             // The probe ends with exit 7, which would otherwise
                                                                             // be thrown as an error instead of returning its
                                                                             // output.
                                                                             auto options =
                                                                                 kit_shell::ShellOptions::default_();
                                                                             options.throwsOnError = false;
                                                                             return options;
                                                                           }()))
          .standardOutput;
  // Only the socket lines matter outside; the variables and the working directory that follow are
  // left uncompared.
  EXPECT_THAT(outside, ::testing::StartsWith("bus:open\nwayland-0:open\nother:open\n"));
  // The four empty bracket pairs are the unset variables, the path shows that the working
  // directory is kept, and 7 is the probe's own status passed through the launcher.
  EXPECT_EQ(runInSandbox(main, probe),
            "bus:refused\nwayland-0:refused\nother:open\n[][][][]\n" + fs::current_path().string() + "|7");

  // Nothing is masked where nothing exists, and no mask target is made on the host.
  const ScopedVariable noRuntime("XDG_RUNTIME_DIR", emptyRuntime.string());
  const ScopedVariable noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (emptyRuntime / "bus").string());
  const Launch launch = DesktopSandbox::launch("/bin/zsh", "true");
  EXPECT_THAT(launch.arguments, ::testing::Not(::testing::Contains("--ro-bind")));
  // The shell kills itself with SIGTERM, signal 15, which is reported as 128 + 15 = 143. Writing
  // the file first shows that the runtime directory is still writable from inside.
  EXPECT_EQ(runInSandbox(main, "echo written > $XDG_RUNTIME_DIR/out; kill -TERM $$"), "|143");
  // A mount target created on the host for a missing socket would show up here beside the probe's
  // own file.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(emptyRuntime)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"out"});
}

TEST(DesktopSandboxTest, IsUnavailableWhenTheLauncherIsNotExecutableOrItsProbeFails) {
  platform::async::ScopedMainActor main;
  // Asked with the real launcher first: an answer remembered from here would make the checks in
  // the loop fail.
  EXPECT_EQ(background_tasks_test::await(main, DesktopSandbox::unavailabilityReason()), std::nullopt);
  EXPECT_TRUE(background_tasks_test::await(main, DesktopSandbox::isAvailable()));
  const fs::path directory = kivo::test::makeTempDirectory("launchers");
  const fs::path notExecutable = directory / "bwrap-plain";
  const fs::path failing = directory / "bwrap-failing";
  // Would exit with 0 if it were run, but a file written by a stream gets no execute permission,
  // so that alone must rule it out. The temporary stream closes at the end of its statement,
  // before anything tries to start the script.
  std::ofstream(notExecutable) << "#!/bin/sh\nexit 0\n";
  std::ofstream(failing) << "#!/bin/sh\nexit 1\n";
  fs::permissions(failing, fs::perms::owner_all);
  for (const fs::path& launcher : {notExecutable, failing, directory / "missing"}) {
    // In force for one round of the loop; the check after the loop shows that the default launcher
    // is back.
    const DesktopSandbox::ScopedLauncher scoped(launcher.string());
    EXPECT_FALSE(background_tasks_test::await(main, DesktopSandbox::isAvailable())) << launcher;
    EXPECT_EQ(background_tasks_test::await(main, DesktopSandbox::desktopIsolatedLaunch("/bin/zsh", "true")),
              std::nullopt);
  }
  EXPECT_EQ(DesktopSandbox::launcherPath(), DesktopSandbox::defaultLauncher);
}

// The reason of an unavailable sandbox: what the launcher wrote on standard error (on one line),
// its exit status, or that it is no executable file; nothing where the sandbox starts.
TEST(DesktopSandboxTest, TheUnavailabilityReasonIsTheLaunchersOwn) {
  platform::async::ScopedMainActor main;
  EXPECT_EQ(background_tasks_test::await(main, DesktopSandbox::unavailabilityReason()), std::nullopt)
      << "bubblewrap cannot start here";
  const fs::path directory = kivo::test::makeTempDirectory("launcher-reasons");
  // Writes an executable stub launcher and returns its path. It ignores its arguments, so the body
  // alone decides the exit status and the error text.
  const auto script = [&](const std::string& name, const std::string& body) {
    const fs::path path = directory / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  };
  const std::string chroot =
      script("bwrap-chroot", "echo 'bwrap: Failed to make / slave: Invalid argument' >&2\nexit 1\n");
  // Three lines, one of them blank, must come out as one: the line breaks after "denied" turn into
  // a single space and the last one is dropped.
  const std::string userns = script(
      "bwrap-userns", "printf 'bwrap: setting up uid map: Permission denied\\n\\nsee the manual\\n' >&2\nexit 1\n");
  const std::string silent = script("bwrap-silent", "exit 3\n");
  // Written without the helper so that it stays without execute permission; it must give the same
  // reason as a file that does not exist.
  const std::string plain = (directory / "bwrap-plain").string();
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  struct Case {
    std::string launcher;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {chroot, "'" + chroot + "' could not start a sandbox (exit status 1): bwrap: Failed to make / slave: Invalid argument"},
           {userns, "'" + userns + "' could not start a sandbox (exit status 1): bwrap: setting up uid map: Permission denied see the manual"},
           {silent, "'" + silent + "' could not start a sandbox (exit status 3, nothing on standard error)"},
           {plain, "'" + plain + "' is not an executable file"},
           {(directory / "missing").string(), "'" + (directory / "missing").string() + "' is not an executable file"}}) {
    const DesktopSandbox::ScopedLauncher scoped(c.launcher);
    // The whole text is compared, since the shell tool puts this reason into its own error
    // message.
    EXPECT_EQ(background_tasks_test::await(main, DesktopSandbox::unavailabilityReason()), c.reason);
    EXPECT_FALSE(background_tasks_test::await(main, DesktopSandbox::isAvailable())) << c.launcher;
  }
}

}  // namespace
}  // namespace kivo::built_in_command_tool
