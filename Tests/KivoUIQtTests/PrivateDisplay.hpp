#pragma once

// A private X server (Xvfb on a display number it picks itself, no TCP) and a private D-Bus session
// bus for the test process, with the application on them (accessibility on); all end with the
// process's tests. The bus starts no service of the machine's but the accessibility bus: what a test
// finds on it is what the test put there, whether or not the machine has a desktop portal, a
// keyring or a file-manager installed.

#include <gtest/gtest.h>

#include <QApplication>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "Support/TestEnvironment.hpp"

namespace kivo::ui_qt::testing {

class PrivateDisplay final : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = startReportingAddress(
        {"/usr/bin/Xvfb", "-displayfd", "@FD@", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    ASSERT_GT(server_, 0) << "Xvfb did not start";
    const std::string number = address_;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // A private session bus, on which the accessibility bus is started when first asked for.
    const std::filesystem::path busFolder = kivo::test::makeTempDirectory("session-bus");
    writeBusConfiguration(busFolder);
    bus_ = startReportingAddress(
        {"/usr/bin/dbus-daemon", "--config-file=" + (busFolder / "session.conf").string(), "--nofork", "--print-address=@FD@"});
    ASSERT_GT(bus_, 0) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // The accessibility bus starts when first asked for: ask now, so the application's bridge is
    // active from its start (as on a desktop where a screen reader runs), not only once a reader
    // has asked.
    run({"/usr/bin/dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    setenv("NO_AT_BRIDGE", "0", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "kivo-ui-qt-window-tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);  // Qt's menus are widgets
  }
  // The session bus is left to end with the process (its parent-death signal): GLib ends a process
  // whose shared connection to its session bus the bus closes (dconf's settings hold one), so ending
  // it here would end this process with SIGTERM in place of its tests' status.
  void TearDown() override {
    delete app_;  // before the server goes, so the connection closes cleanly
    app_ = nullptr;
    if (kivo::test::signalProcess(server_, SIGTERM)) waitpid(server_, nullptr, 0);
  }

 private:
  // The session bus's configuration, as the system's session bus has it but for the services it
  // can start: only those of its own folder, where the accessibility bus's is copied.
  static void writeBusConfiguration(const std::filesystem::path& folder) {
    const std::filesystem::path services = folder / "services";
    std::filesystem::create_directories(services);
    std::error_code missing;  // without at-spi2-core the tests that read the accessibility tree fail
    std::filesystem::copy_file("/usr/share/dbus-1/services/org.a11y.Bus.service", services / "org.a11y.Bus.service", missing);
    std::ofstream(folder / "session.conf") << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=)" << folder.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" << services.string() << R"(</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_incoming_unix_fds">250000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_outgoing_unix_fds">250000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="pending_fd_timeout">150000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_incomplete_connections">10000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_pending_service_starts">10000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
)";
  }
  // Runs a program to its end, its output dropped.
  static void run(std::vector<std::string> command) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv;
      for (auto& arg : command) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  // Starts a program that writes one line (its address) to the descriptor given in place of @FD@.
  pid_t startReportingAddress(std::vector<std::string> command) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    for (auto& arg : command) {
      const auto at = arg.find("@FD@");
      if (at != std::string::npos) arg.replace(at, 4, std::to_string(fds[1]));
    }
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      std::vector<char*> argv;
      for (auto& arg : command) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    address_.clear();
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
    return address_.empty() ? -1 : pid;
  }

  pid_t server_ = -1;
  pid_t bus_ = -1;
  std::string address_;
  QApplication* app_ = nullptr;
};

}  // namespace kivo::ui_qt::testing
