#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BackgroundTasksTests/BackgroundTasksTestSupport.hpp"
#include "BuiltInCommandTool/DesktopSandbox.hpp"
#include "CommandToolTestSupport.hpp"
#include "KitShell/ShellExecutor.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::built_in_command_tool {
namespace {

namespace fs = std::filesystem;
using test::ScopedVariable;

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
  const fs::path runtime = kivo::test::makeTempDirectory("runtime");
  const test::ListeningSocket bus(runtime / "bus");
  const test::ListeningSocket wayland(runtime / "wayland-0");
  const test::ListeningSocket other(runtime / "other");
  const fs::path emptyRuntime = kivo::test::makeTempDirectory("empty-runtime");

  const ScopedVariable runtimeDirectory("XDG_RUNTIME_DIR", runtime.string());
  const ScopedVariable busAddress("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "bus").string() + ",guid=1");
  const ScopedVariable display("DISPLAY", ":77");
  const ScopedVariable waylandDisplay("WAYLAND_DISPLAY", "wayland-0");
  const ScopedVariable accessibilityBus("AT_SPI_BUS_ADDRESS", "unix:path=/nowhere");

  // The unmasked socket is reachable, so a refusal of the others is the mask's doing.
  const std::string probe =
      "zmodload zsh/net/socket; for s in bus wayland-0 other; do zsocket $XDG_RUNTIME_DIR/$s 2>/dev/null && echo "
      "${s}:open || echo ${s}:refused; done; echo \"[$DISPLAY][$WAYLAND_DISPLAY][$DBUS_SESSION_BUS_ADDRESS]"
      "[$AT_SPI_BUS_ADDRESS]\"; pwd; exit 7";
  const std::string outside =
      background_tasks_test::await(main, kit_shell::ShellExecutor::execute("/bin/zsh", {"-c", probe},
                                                                           [] {
                                                                             auto options =
                                                                                 kit_shell::ShellOptions::default_();
                                                                             options.throwsOnError = false;
                                                                             return options;
                                                                           }()))
          .standardOutput;
  EXPECT_THAT(outside, ::testing::StartsWith("bus:open\nwayland-0:open\nother:open\n"));
  EXPECT_EQ(runInSandbox(main, probe),
            "bus:refused\nwayland-0:refused\nother:open\n[][][][]\n" + fs::current_path().string() + "|7");

  // Nothing is masked where nothing exists, and no mask target is made on the host.
  const ScopedVariable noRuntime("XDG_RUNTIME_DIR", emptyRuntime.string());
  const ScopedVariable noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (emptyRuntime / "bus").string());
  const Launch launch = DesktopSandbox::launch("/bin/zsh", "true");
  EXPECT_THAT(launch.arguments, ::testing::Not(::testing::Contains("--ro-bind")));
  EXPECT_EQ(runInSandbox(main, "echo written > $XDG_RUNTIME_DIR/out; kill -TERM $$"), "|143");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(emptyRuntime)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"out"});
}

TEST(DesktopSandboxTest, IsUnavailableWhenTheLauncherIsNotExecutableOrItsProbeFails) {
  platform::async::ScopedMainActor main;
  EXPECT_TRUE(background_tasks_test::await(main, DesktopSandbox::isAvailable()));
  const fs::path directory = kivo::test::makeTempDirectory("launchers");
  const fs::path notExecutable = directory / "bwrap-plain";
  const fs::path failing = directory / "bwrap-failing";
  std::ofstream(notExecutable) << "#!/bin/sh\nexit 0\n";
  std::ofstream(failing) << "#!/bin/sh\nexit 1\n";
  fs::permissions(failing, fs::perms::owner_all);
  for (const fs::path& launcher : {notExecutable, failing, directory / "missing"}) {
    const DesktopSandbox::ScopedLauncher scoped(launcher.string());
    EXPECT_FALSE(background_tasks_test::await(main, DesktopSandbox::isAvailable())) << launcher;
    EXPECT_EQ(background_tasks_test::await(main, DesktopSandbox::desktopIsolatedLaunch("/bin/zsh", "true")),
              std::nullopt);
  }
  EXPECT_EQ(DesktopSandbox::launcherPath(), DesktopSandbox::defaultLauncher);
}

}  // namespace
}  // namespace kivo::built_in_command_tool
