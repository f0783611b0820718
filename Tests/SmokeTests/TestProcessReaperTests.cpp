#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>

#include "Support/TestEnvironment.hpp"

namespace {

using kivo::test::ProcessOptions;
using kivo::test::runProcess;
using kivo::test::signalProcess;

// The runner every test runs under: the test's own status comes through, and what the test left
// running (here a process in a session of its own and one whose parent has already gone) has ended
// by the time the runner returns.
TEST(TestProcessReaper, EndsWhatTheTestLeftRunningAndKeepsItsStatus) {
  ProcessOptions options;
  options.arguments = {"/bin/sh", "-c", "setsid sleep 300 & echo $!; (sleep 300 & echo $!); exit 3"};
  const auto result = runProcess(KIVO_TEST_REAPER, options);
  EXPECT_EQ(result.exitStatus, 3) << result.standardError;
  std::size_t left = 0;
  for (std::size_t at = 0; at < result.standardOutput.size();) {
    const auto end = result.standardOutput.find('\n', at);
    const pid_t pid = std::stoi(result.standardOutput.substr(at, end - at));
    EXPECT_TRUE(!signalProcess(pid, 0) && errno == ESRCH) << "process " << pid << " still runs";
    ++left;
    at = end + 1;
  }
  EXPECT_EQ(left, 2U);
  EXPECT_NE(result.standardError.find("ending sleep"), std::string::npos) << result.standardError;

  options.arguments = {"/bin/sh", "-c", "kill -TERM $$"};
  EXPECT_EQ(runProcess(KIVO_TEST_REAPER, options).exitStatus, 128 + SIGTERM);
}

}  // namespace
