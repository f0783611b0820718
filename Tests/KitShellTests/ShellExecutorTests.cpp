#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "KitShell/ShellExecutor.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_shell {
namespace {

namespace async = platform::async;
namespace fs = std::filesystem;
using async::Task;

// True when the process `pid` (any process, not only a child) has ended within `guardMilliseconds`:
// its process descriptor becomes readable at its exit. The limit only guards against a hang.
bool endsWithin(pid_t pid, int guardMilliseconds) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd descriptor{fd, POLLIN, 0};
  const int ready = ::poll(&descriptor, 1, guardMilliseconds);
  ::close(fd);
  return ready == 1;
}

// Collects what a handler is given, from whichever thread calls it.
class Collected {
 public:
  void add(std::string_view text) {
    std::lock_guard guard(mutex_);
    text_ += text;
  }
  std::string text() const {
    std::lock_guard guard(mutex_);
    return text_;
  }
  // The first line, once it is complete.
  std::optional<std::string> firstLine() const {
    std::lock_guard guard(mutex_);
    const auto end = text_.find('\n');
    if (end == std::string::npos) return std::nullopt;
    return text_.substr(0, end);
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

ShellOptions optionsWith(auto change) {
  ShellOptions options = ShellOptions::default_();
  change(options);
  return options;
}

class ShellExecutorTest : public ::testing::Test {
 protected:
  // Runs the task on the main actor until it ends; returns its value or rethrows its error.
  template <class T>
  T finish(Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    auto body = [&]() -> Task<void> {
      try {
        value.emplace(co_await std::move(task));
      } catch (...) {
        error = std::current_exception();
      }
    };
    running = async::spawn(std::move(body));
    main.runUntilIdle();
    EXPECT_TRUE(running.isFinished());
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }

  template <class T>
  ShellError failure(Task<T> task) {
    try {
      (void)finish(std::move(task));
    } catch (const ShellError& error) {
      return error;
    }
    ADD_FAILURE() << "no ShellError";
    return ShellError::decodingError("none");
  }

  async::ScopedMainActor main;
  async::TaskHandle<void> running;
};

TEST_F(ShellExecutorTest, GivesTheExitCodeAndTrimmedOutputAndFailsOnlyWhenAsked) {
  const ShellResult ok = finish(ShellExecutor::run("printf '  hello \\n\\n'; printf '\\t warn\\n' >&2"));
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_TRUE(ok.succeeded());
  EXPECT_EQ(ok.standardOutput, "hello");
  EXPECT_EQ(ok.standardError, "warn");
  EXPECT_FALSE(ok.stdoutTruncated || ok.stderrTruncated);
  ASSERT_TRUE(ok.duration.has_value());
  EXPECT_GE(*ok.duration, 0.0);

  const auto lenient = optionsWith([](ShellOptions& o) { o.throwsOnError = false; });
  const ShellResult failed = finish(ShellExecutor::run("echo out; echo err >&2; exit 3", lenient));
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_FALSE(failed.succeeded());
  EXPECT_EQ(failed.standardOutput, "out");

  const ShellError error = failure(ShellExecutor::run("echo out; echo err >&2; exit 3"));
  EXPECT_EQ(error, ShellError::commandFailed(3, "out", "err"));

  // A child ended by a signal reports the signal's number.
  EXPECT_EQ(finish(ShellExecutor::run("kill -KILL $$", lenient)).exitCode, SIGKILL);
}

TEST_F(ShellExecutorTest, RunsInTheWorkingDirectoryWithTheOptionsVariablesOverTheServersOwn) {
  const fs::path directory = kivo::test::makeTempDirectory("cwd");
  ::setenv("KIVO_INHERITED", "from the server", 1);
  ::setenv("KIVO_OVERRIDDEN", "old", 1);
  const auto options = optionsWith([&](ShellOptions& o) {
    o.workingDirectory = directory.string();
    o.environment = {{"KIVO_OVERRIDDEN", "new"}, {"KIVO_ADDED", "added"}};
  });
  const ShellResult result = finish(
      ShellExecutor::execute("/bin/sh", {"-c", "pwd; echo \"$KIVO_INHERITED|$KIVO_OVERRIDDEN|$KIVO_ADDED\""}, options));
  EXPECT_EQ(result.standardOutput, directory.string() + "\nfrom the server|new|added");
  ::unsetenv("KIVO_INHERITED");
  ::unsetenv("KIVO_OVERRIDDEN");

  const auto missing = optionsWith([&](ShellOptions& o) { o.workingDirectory = (directory / "missing").string(); });
  EXPECT_EQ(failure(ShellExecutor::execute("/bin/true", {}, missing)).kind(), ShellError::Kind::launchFailed);
}

TEST_F(ShellExecutorTest, TheChildReadsNullInputAndSeesOnlyTheThreeStandardDescriptors) {
  // The test's own standard input becomes a pipe nobody writes to, and a descriptor without
  // close-on-exec is left open: a child that inherited either would block or list it.
  int never[2];
  ASSERT_EQ(::pipe(never), 0);
  const int savedInput = ::dup(STDIN_FILENO);
  ASSERT_EQ(::dup2(never[0], STDIN_FILENO), STDIN_FILENO);
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GT(leaked, 2);

  const ShellResult cat = finish(ShellExecutor::run("cat"));
  const ShellResult descriptors = finish(ShellExecutor::execute("/bin/sh", {"-c", "ls /proc/$$/fd"}));
  const ShellResult input = finish(ShellExecutor::execute("/bin/sh", {"-c", "readlink /proc/$$/fd/0"}));

  ::dup2(savedInput, STDIN_FILENO);
  for (int fd : {savedInput, leaked, never[0], never[1]}) ::close(fd);
  EXPECT_EQ(cat.exitCode, 0);
  EXPECT_EQ(cat.standardOutput, "");
  EXPECT_EQ(descriptors.standardOutput, "0\n1\n2");
  EXPECT_EQ(input.standardOutput, "/dev/null");
}

TEST_F(ShellExecutorTest, TheChildStartsWithNoBlockedOrIgnoredSignals) {
  // As in the server: termination signals blocked in every thread, SIGPIPE ignored.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigset_t previousMask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previousPipe {};
  ::sigaction(SIGPIPE, &ignore, &previousPipe);

  // The shell replaces itself with grep, which reads its own status: a forking shell blocks every
  // signal around its fork, and a grep child could read it in that moment.
  const ShellResult result =
      finish(ShellExecutor::execute("/bin/sh", {"-c", "exec grep -E '^Sig(Blk|Ign)' /proc/$$/status"}));

  ::sigaction(SIGPIPE, &previousPipe, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  // The masks are hexadecimal, bit n - 1 for signal n. Signals 1 to 31 are the ones that matter: the C
  // library itself keeps its two reserved real-time signals ignored in every spawned child.
  const auto newline = result.standardOutput.find('\n');
  ASSERT_NE(newline, std::string::npos) << result.standardOutput;
  EXPECT_EQ(result.standardOutput.substr(0, newline), "SigBlk:\t0000000000000000");
  const auto ignored = std::stoull(result.standardOutput.substr(newline + 1 + 8), nullptr, 16);
  EXPECT_EQ(ignored & 0x7FFFFFFFull, 0u) << result.standardOutput;
}

TEST_F(ShellExecutorTest, KeepsTheTailOfLongOutputWhileTheHandlersReceiveAllOfIt) {
  std::string expected;
  for (int line = 0; line < 20000; ++line) expected += "abcdefghi\n";
  Collected text;
  std::size_t rawBytes = 0;  // written by the stdout thread only, read after the run
  const ShellResult result = finish(ShellExecutor::run(
      "yes abcdefghi | head -c 200000; printf 'tail' >&2", ShellOptions::default_(),
      [&](std::string_view chunk) { text.add(chunk); }, [](std::string_view) {},
      [&](platform::foundation::ByteView chunk) { rawBytes += chunk.size(); }, [](platform::foundation::ByteView) {}));
  EXPECT_EQ(rawBytes, expected.size());
  EXPECT_EQ(text.text(), expected);
  EXPECT_TRUE(result.stdoutTruncated);
  EXPECT_FALSE(result.stderrTruncated);
  EXPECT_EQ(result.standardOutput, expected.substr(expected.size() - 65536, 65536 - 1));  // trimmed "\n"
  EXPECT_EQ(result.standardError, "tail");
}

TEST_F(ShellExecutorTest, ACharacterSplitBetweenWritesReachesTheTextHandlerWhole) {
  Collected text;
  const ShellResult result = finish(ShellExecutor::run(
      "printf '\\303'; sleep 0.05; printf '\\251\\n'", ShellOptions::default_(),
      [&](std::string_view chunk) { text.add(chunk); }, [](std::string_view) {}, [](platform::foundation::ByteView) {},
      [](platform::foundation::ByteView) {}));
  EXPECT_EQ(text.text(), "\xC3\xA9\n");
  EXPECT_EQ(result.standardOutput, "\xC3\xA9");

  // A character left unfinished at the end reaches the handler as one U+FFFD once the run is over.
  Collected unfinished;
  (void)finish(ShellExecutor::run(
      "printf 'a\\303'", ShellOptions::default_(), [&](std::string_view chunk) { unfinished.add(chunk); },
      [](std::string_view) {}, [](platform::foundation::ByteView) {}, [](platform::foundation::ByteView) {}));
  EXPECT_EQ(unfinished.text(), "a\xEF\xBF\xBD");
}

TEST_F(ShellExecutorTest, ATimeOutEndsTheTreeWithSIGKILLWhenSIGTERMIsIgnored) {
  Collected output;
  const auto options = optionsWith([](ShellOptions& o) {
    o.timeout = 1.0;                // time enough for the shell to reach `wait` on a busy machine
    o.terminationGracePeriod = -1;  // acts as no grace at all
  });
  const std::string command = "trap '' TERM; sleep 1000 & echo $!; wait";
  const ShellError error = failure(ShellExecutor::run(
      command, options, [&](std::string_view chunk) { output.add(chunk); }, [](std::string_view) {},
      [](platform::foundation::ByteView) {}, [](platform::foundation::ByteView) {}));
  EXPECT_EQ(error, ShellError::timeout("/bin/bash -c " + command, 1.0));
  const auto grandchild = output.firstLine();
  ASSERT_TRUE(grandchild.has_value());
  EXPECT_TRUE(endsWithin(std::stoi(*grandchild), 10000));
}

TEST_F(ShellExecutorTest, CancellationEndsTheWholeTreeAndAWithoutTreeTimeOutLeavesGrandchildrenRunning) {
  for (const bool tree : {true, false}) {
    SCOPED_TRACE(tree ? "process group" : "child only");
    Collected output;
    const auto options = optionsWith([&](ShellOptions& o) {
      o.terminatesProcessTree = tree;
      if (!tree) o.timeout = 1.0;  // time enough for the shell to start its grandchild
    });
    auto onStdout = [&](std::string_view chunk) {
      output.add(chunk);
      if (tree && output.firstLine()) running.cancel();  // cancelled from the reading thread
    };
    const std::string command = "sleep 1000 & echo $!; wait";
    const ShellError error = failure(ShellExecutor::execute(
        "/bin/bash", {"-c", command}, options, onStdout, [](std::string_view) {}, [](platform::foundation::ByteView) {},
        [](platform::foundation::ByteView) {}));
    EXPECT_EQ(error.kind(), tree ? ShellError::Kind::cancelled : ShellError::Kind::timeout);
    EXPECT_EQ(error.command(), "/bin/bash -c " + command);
    const auto line = output.firstLine();
    ASSERT_TRUE(line.has_value());
    const pid_t grandchild = std::stoi(*line);
    if (tree) {
      EXPECT_TRUE(endsWithin(grandchild, 10000));
    } else {
      EXPECT_FALSE(endsWithin(grandchild, 0));
      kivo::test::signalProcess(grandchild, SIGKILL);
    }
  }
}

TEST_F(ShellExecutorTest, ACancellationBeforeTheLaunchKeepsTheCommandFromRunning) {
  const fs::path marker = kivo::test::makeTempDirectory("early") / "ran";
  auto run = ShellExecutor::run("touch '" + marker.string() + "'");
  std::exception_ptr error;
  auto body = [&]() -> Task<void> {
    try {
      (void)co_await std::move(run);
    } catch (...) {
      error = std::current_exception();
    }
  };
  auto handle = async::spawn(std::move(body));
  handle.cancel();
  main.runUntilIdle();
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const ShellError& shellError) {
    EXPECT_EQ(shellError.kind(), ShellError::Kind::cancelled);
  }
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ShellExecutorTest, TheDrainAfterTheExitIsBoundedWhenAGrandchildHoldsThePipe) {
  const auto options = optionsWith([](ShellOptions& o) { o.outputDrainTimeout = 0.1; });
  const ShellResult result = finish(ShellExecutor::run("sleep 1000 & echo $!; echo done", options));
  const auto newline = result.standardOutput.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(result.standardOutput.substr(newline + 1), "done");
  kivo::test::signalProcess(std::stoi(result.standardOutput.substr(0, newline)), SIGKILL);
}

TEST_F(ShellExecutorTest, AMissingExecutableFailsToLaunchNamingThePathAlone) {
  const ShellError error = failure(ShellExecutor::execute("/no/such/program", {"--flag"}));
  EXPECT_EQ(error, ShellError::launchFailed("/no/such/program", "No such file or directory"));
}

TEST_F(ShellExecutorTest, AnImmediateHandOffReturnsAtOnceAndTheExitCodeFollows) {
  const auto options = optionsWith([](ShellOptions& o) { o.handsOffImmediately = true; });
  Collected output;
  const auto before = std::chrono::system_clock::now();
  ShellExecutionOutcome outcome = finish(ShellExecutor::executeAllowingBackground(
      "/bin/sh", {"-c", "echo one; exit 7"}, options, [&](std::string_view chunk) { output.add(chunk); },
      [](std::string_view) {}, [](platform::foundation::ByteView) {}, [](platform::foundation::ByteView) {}));
  const auto* handle = std::get_if<BackgroundShellHandle>(&outcome);
  ASSERT_NE(handle, nullptr);
  EXPECT_GE(handle->startedAt, before);
  EXPECT_EQ(handle->processGroupIdentifier, handle->processIdentifier);
  EXPECT_EQ(finish(handle->waitForExit()), 7);
  EXPECT_EQ(finish(handle->waitForExit()), 7);
  EXPECT_EQ(output.text(), "one\n");
  handle->terminate();  // after the exit: nothing to end, nothing breaks

  // The forms without a hand-off run the child to its end whatever the option says.
  const auto lenient = optionsWith([](ShellOptions& o) {
    o.handsOffImmediately = true;
    o.throwsOnError = false;
  });
  EXPECT_EQ(finish(ShellExecutor::execute("/bin/sh", {"-c", "exit 7"}, lenient)).exitCode, 7);
}

TEST_F(ShellExecutorTest, ATimeOutInAHandOffFormBackgroundsTheRunningChildUntilItIsTerminated) {
  for (const double timeout : {0.1, 0.0}) {  // a time-out due at once still finds the child launched
    SCOPED_TRACE(timeout);
    const auto options = optionsWith([&](ShellOptions& o) { o.timeout = timeout; });
    ShellExecutionOutcome outcome = finish(ShellExecutor::runAllowingBackground(
        "sleep 1000", options, [](std::string_view) {}, [](std::string_view) {}, [](platform::foundation::ByteView) {},
        [](platform::foundation::ByteView) {}));
    const auto* handle = std::get_if<BackgroundShellHandle>(&outcome);
    ASSERT_NE(handle, nullptr);
    EXPECT_GT(handle->processIdentifier, 0);
    EXPECT_EQ(handle->processGroupIdentifier, handle->processIdentifier);
    EXPECT_FALSE(endsWithin(handle->processIdentifier, 0));  // no signal was sent
    handle->terminate();
    handle->terminate();
    EXPECT_EQ(finish(handle->waitForExit()), SIGTERM);
    EXPECT_EQ(finish(handle->waitForExit()), SIGTERM);
  }
}

TEST_F(ShellExecutorTest, WhichFindsProgramsOnThePath) {
  const auto shell = finish(ShellExecutor::which("sh"));
  ASSERT_TRUE(shell.has_value());
  EXPECT_TRUE(shell->ends_with("/sh")) << *shell;
  EXPECT_EQ(ShellExecutor::whichBlocking("sh"), shell);
  EXPECT_EQ(finish(ShellExecutor::which("kivo-no-such-program")), std::nullopt);
  EXPECT_EQ(ShellExecutor::whichBlocking("kivo-no-such-program"), std::nullopt);
}

}  // namespace
}  // namespace kivo::kit_shell
