#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "KitShell/ShellError.hpp"
#include "KitShell/ShellOptions.hpp"

namespace kivo::kit_shell {
namespace {

TEST(ShellError, DescriptionsAreTheFixedEnglishTexts) {
  struct Case {
    ShellError error;
    std::string description;
  };
  const Case cases[] = {
      {ShellError::commandFailed(2, "out", "err"), "Command failed (exit code 2): err"},
      {ShellError::commandFailed(1, "only out", ""), "Command failed (exit code 1): only out"},
      {ShellError::commandFailed(-1, "", ""), "Command failed (exit code -1): "},
      {ShellError::timeout("/bin/bash -c sleep 5", 120), "Command '/bin/bash -c sleep 5' timed out after 120.0s"},
      {ShellError::timeout("x", 0.25), "Command 'x' timed out after 0.25s"},
      {ShellError::timeout("x", 0.1), "Command 'x' timed out after 0.1s"},
      {ShellError::timeout("x", 0), "Command 'x' timed out after 0.0s"},
      {ShellError::launchFailed("/no/such", "No such file or directory"),
       "Failed to launch '/no/such': No such file or directory"},
      {ShellError::cancelled("/bin/sh -c cat"), "Command '/bin/sh -c cat' was cancelled"},
      {ShellError::decodingError("tool"), "Failed to decode output from 'tool'"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.error.what(), test.description);
    EXPECT_EQ(test.error.errorDescription(), test.description);
  }
}

TEST(ShellOptions, TheInitializerClampsOnlyTheOutputLimitAndTheDrainTime) {
  const ShellOptions options("/bin/sh", "/tmp", {{"A", "1"}}, -3.0, ShellQoS::utility, false, false, -2.0, -5, -0.5,
                             true);
  EXPECT_EQ(options.maxOutputBytes, 0);
  EXPECT_EQ(options.outputDrainTimeout, 0.0);
  EXPECT_EQ(options.terminationGracePeriod, -2.0);
  EXPECT_EQ(options.timeout, -3.0);
  EXPECT_EQ(options.shellExecutable, "/bin/sh");
  EXPECT_TRUE(options.handsOffImmediately);

  const ShellOptions standard = ShellOptions::default_();
  EXPECT_EQ(standard.shellExecutable, "/bin/bash");
  EXPECT_EQ(standard.workingDirectory, std::nullopt);
  EXPECT_TRUE(standard.environment.empty());
  EXPECT_EQ(standard.timeout, std::nullopt);
  EXPECT_EQ(standard.qos, ShellQoS::userInitiated);
  EXPECT_TRUE(standard.throwsOnError);
  EXPECT_TRUE(standard.terminatesProcessTree);
  EXPECT_EQ(standard.terminationGracePeriod, 2.0);
  EXPECT_EQ(standard.maxOutputBytes, 65536);
  EXPECT_EQ(standard.outputDrainTimeout, 0.5);
  EXPECT_FALSE(standard.handsOffImmediately);
}

}  // namespace
}  // namespace kivo::kit_shell
