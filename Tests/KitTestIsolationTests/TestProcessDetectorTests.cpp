/*
 * Checks the rules that decide whether a process is a test, first over made-up signals and then
 * over those of the running process. Passing signals in keeps the table independent of the real
 * process, which is itself marked as a test.
 */
#include <gtest/gtest.h>

#include "KitTestIsolation/TestProcessDetector.hpp"

namespace {

using kivo::kit_test_isolation::TestProcessDetector;
using Signals = TestProcessDetector::Signals;

// The signals are given in the order mark, bundle path, arguments; the name appears in the message
// when a row fails.
struct DetectorCase {
  const char* name;
  Signals signals;
  bool isTestProcess;
};

TEST(TestProcessDetectorTest, RulesOverGivenSignals) {
  // One matching signal is enough. For the first argument, trailing slashes are dropped and the
  // last component is compared with exact case: "Kivo.xctest//" matches, while
  // "/build/Kivo.xctest/Contents/Kivo" ends in "Kivo" and does not. Later arguments are not
  // considered, and "///" leaves no name to match.
  const DetectorCase cases[] = {
      {"marked, nothing else", {true, "", {}}, true},
      {"ordinary server", {false, "/opt/kivo/bin", {"/opt/kivo/bin/kivo-acp", "--stdio"}}, false},
      {"bundle path", {false, "/build/KivoPackageTests.xctest", {"/usr/bin/runner"}}, true},
      {"bundle path in another case", {false, "/build/KivoPackageTests.XCTEST", {"/usr/bin/runner"}}, false},
      {"bundle as first argument", {false, "/usr/bin", {"/build/Kivo.xctest", "x"}}, true},
      {"bundle with a trailing slash", {false, "/usr/bin", {"/build/Kivo.xctest/"}}, true},
      {"bundle with repeated slashes", {false, "/usr/bin", {"Kivo.xctest//"}}, true},
      {"suffix only in the middle", {false, "/usr/bin", {"/build/Kivo.xctest.bin"}}, false},
      {"suffix in an earlier component", {false, "/usr/bin", {"/build/Kivo.xctest/Contents/Kivo"}}, false},
      {"only a later argument", {false, "/usr/bin", {"/usr/bin/prog", "Kivo.xctest"}}, false},
      {"the test runner", {false, "/usr/bin", {"/usr/bin/ctest"}}, true},
      {"the runner in another case", {false, "/usr/bin", {"/usr/bin/CTest"}}, false},
      {"a name that starts like the runner", {false, "/usr/bin", {"ctest2"}}, false},
      {"only slashes", {false, "", {"///"}}, false},
      {"no arguments", {false, "", {}}, false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(TestProcessDetector::isTestProcess(testCase.signals), testCase.isTestProcess) << testCase.name;
  }
}

TEST(TestProcessDetectorTest, TheTestMainMarksItsOwnProcess) {
  // Unlike the table, this needs the test binary's own main to have set the mark before the tests
  // run.
  const Signals current = TestProcessDetector::currentSignals();
  EXPECT_TRUE(current.marked);
  EXPECT_TRUE(TestProcessDetector::isTestProcess());
  // The command line and the executable's folder are read from the process itself.
  ASSERT_FALSE(current.arguments.empty());
  EXPECT_NE(current.arguments.front().find("KitTestIsolationTests"), std::string::npos);
  EXPECT_FALSE(current.mainBundlePath.empty());
}

}  // namespace
