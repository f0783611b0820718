#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo::kit_test_isolation {

// Whether the current process is a test process. The answer is computed afresh on every call from
// the signals below; nothing is remembered.
//
// The first signal is a mark that the test executables set inside their own process (the shared
// test main does it before the first test). It is not an environment variable on purpose: a child
// process that a test starts, the server under test among them, inherits the test's environment
// but is no test process and must run as it would for a user.
struct TestProcessDetector {
  TestProcessDetector() = delete;

  // The name of the toolchain's test runner that the last rule compares with.
  static constexpr std::string_view packageTestRunnerName = "ctest";

  struct Signals {
    bool marked = false;                 // markTestProcess() was called in this process
    std::string mainBundlePath;          // the directory that holds the running executable
    std::vector<std::string> arguments;  // the command line, the program's own name first
  };

  // Marks this process as a test process, for the rest of its life.
  static void markTestProcess() noexcept;

  static bool isTestProcess();

  // The rules, over given signals, true at the first that holds:
  //   1. the process is marked;
  //   2. the main bundle's path ends with ".xctest";
  //   3. the last path component of the first argument ends with ".xctest";
  //   4. that component equals packageTestRunnerName.
  // The component is the last non-empty piece of the argument split at every "/" (empty when there
  // is no argument or no piece). Comparisons are exact and case-sensitive.
  static bool isTestProcess(const Signals& signals);

  // The signals of the running process as they are now.
  static Signals currentSignals();
};

}  // namespace kivo::kit_test_isolation
