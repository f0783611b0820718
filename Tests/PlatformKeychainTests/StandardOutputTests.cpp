// Standard output is the protocol channel of the server. The keychain brings GLib into the
// process, which by default writes to standard output: its log writer for info and debug messages
// (shown when G_MESSAGES_DEBUG is set, as it often is while someone looks into a keyring problem)
// and g_print, through which GDBus prints its traffic when G_DBUS_DEBUG is set.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "Platform/Keychain/GenericPassword.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo {
namespace {

namespace sec = platform::keychain;

// Runs `body` with file descriptor `fd` sent to a fresh file; the bytes written there.
template <class Body>
std::string capture(int fd, Body body) {
  const auto file = test::makeTempDirectory("capture") / "out";
  const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::fflush(nullptr);
  const int saved = ::dup(fd);
  ::dup2(target, fd);
  ::close(target);
  body();
  std::fflush(nullptr);
  ::dup2(saved, fd);
  ::close(saved);
  return platform::paths::readFile(file);
}

// Sets an environment variable for the scope's life.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(KeychainStandardOutput, LibraryDiagnosticsGoToStandardErrorNeverToStandardOutput) {
  const ScopedVariable debug("G_MESSAGES_DEBUG", "all");
  // No bus here: the call fails fast, after GLib has been set up as the keychain uses it.
  const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivo-test-bus");

  std::string onError;
  const std::string onOutput = capture(STDOUT_FILENO, [&] {
    onError = capture(STDERR_FILENO, [] {
      (void)sec::copyMatching({"com.vorlane.kivo.test.stdout", "account", sec::KeychainFlavour::dataProtection}, false,
                              std::chrono::milliseconds(2000));
      g_debug("kivo-glib-debug-marker");
      g_info("kivo-glib-info-marker");
      // How GDBus prints its traffic when G_DBUS_DEBUG is set.
      g_print("kivo-glib-print-marker\n");
    });
  });

  EXPECT_EQ(onOutput, "");
  EXPECT_NE(onError.find("kivo-glib-debug-marker"), std::string::npos) << onError;
  EXPECT_NE(onError.find("kivo-glib-info-marker"), std::string::npos) << onError;
  EXPECT_NE(onError.find("kivo-glib-print-marker"), std::string::npos) << onError;
}

}  // namespace
}  // namespace kivo
