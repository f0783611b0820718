/*
 * Checks how a data directory is chosen: an injected one is used as it is, while falling back to
 * the real one is refused inside a test process. The same decision is examined as a value through
 * outcome, which lets a refusal be inspected, and through resolve, which ends the process on
 * refusal and so needs a death test or a child program. The probe program is run under different
 * paths to show that the place and name it is started from decide whether it counts as a test.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "KitTestIsolation/IsolatedDirectoryGuard.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kit_test_isolation::IsolatedDirectoryGuard;

// Counts how often the guard asks for the fallback, which shows whether it was consulted at all
// and not just whether its path was used. The returned function holds a pointer to this object, so
// the object must outlive it.
struct CountingFallback {
  int calls = 0;
  IsolatedDirectoryGuard::Fallback function() {
    return [this] {
      ++calls;
      return fs::path("/real/data");
    };
  }
};

// Splits at line breaks and keeps empty lines in the middle. A final line break adds no entry,
// which is why the refusal test looks at the last character separately.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

TEST(IsolatedDirectoryGuardTest, AnInjectedDirectoryWinsWithoutAskingTheFallback) {
  CountingFallback fallback;
  EXPECT_EQ(IsolatedDirectoryGuard::resolve(fs::path("/injected"), "Owner", "member", fallback.function()),
            "/injected");
  EXPECT_EQ(IsolatedDirectoryGuard::outcome(fs::path("/injected"), "Owner", "member", fallback.function()),
            IsolatedDirectoryGuard::Outcome(IsolatedDirectoryGuard::Resolved{"/injected"}));
  EXPECT_EQ(fallback.calls, 0);
}

TEST(IsolatedDirectoryGuardTest, ATestProcessIsRefusedTheFallback) {
  CountingFallback fallback;
  const auto outcome = IsolatedDirectoryGuard::outcome(std::nullopt, "MCPPlugin", "onBoot(kernel:)", fallback.function());
  ASSERT_TRUE(std::holds_alternative<IsolatedDirectoryGuard::Refused>(outcome));
  EXPECT_EQ(std::get<IsolatedDirectoryGuard::Refused>(outcome).reason,
            IsolatedDirectoryGuard::refusalMessage("MCPPlugin", "onBoot(kernel:)"));
  EXPECT_EQ(fallback.calls, 0);
}

TEST(IsolatedDirectoryGuardTest, TheRefusalNamesTheCallerAndShowsBothWaysToInject) {
  const std::string message = IsolatedDirectoryGuard::refusalMessage("MCPPlugin", "onBoot(kernel:)");
  const auto text = lines(message);
  // Stops the test on a wrong count, because the lines below read up to index 13.
  ASSERT_EQ(text.size(), 14u);
  EXPECT_EQ(text[0], "[TestIsolation] MCPPlugin.onBoot(kernel:) 在测试进程中被调用，但运行时目录从未注入。");
  EXPECT_EQ(text[1], "测试不得读写本机真实数据目录（否则会污染开发者数据，并让断言受历史残留影响）。");
  EXPECT_EQ(text[2], "");
  EXPECT_EQ(text[3], "修复方式：用临时目录注入，而不是依赖回退。");
  EXPECT_EQ(text[4], "  // 1) 有 Runtime.configure(...) 的插件：");
  EXPECT_NE(text[5].find("makeTemporaryDirectory()"), std::string::npos);
  EXPECT_TRUE(text[5].ends_with("// KitTestSupport 提供"));
  EXPECT_NE(text[7].find("XxxRuntime"), std::string::npos);
  EXPECT_EQ(text[8], "");
  EXPECT_EQ(text[10], "  //    用临时目录作为 StorageProviding 的根，目录形状与生产一致：");
  EXPECT_NE(text[12].find("DefaultStorageProvider"), std::string::npos);
  EXPECT_NE(text[13].find("StorageProviding"), std::string::npos);
  EXPECT_NE(message.back(), '\n');
}

TEST(IsolatedDirectoryGuardDeathTest, ResolvingTheFallbackInATestProcessStopsIt) {
  // The threadsafe style starts the test binary anew for the dying child instead of continuing
  // from a plain fork, which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is matched against the child's error output, so the brackets and the dot are
  // escaped. Had resolve returned the path, the child would have survived and the test would fail.
  EXPECT_DEATH(IsolatedDirectoryGuard::resolve(std::nullopt, "DefaultConversationManager", "dataDirectory",
                                               [] { return fs::path("/real/data"); }),
               "Fatal error: \\[TestIsolation\\] DefaultConversationManager\\.dataDirectory ");
}

// The probe is an ordinary program started by this test with the test's environment, as the
// server is in the end-to-end tests: the guard is transparent there.
TEST(IsolatedDirectoryGuardTest, AChildOfATestIsNoTestProcess) {
  const auto result = kivo::test::runProcess(KIVO_TEST_ISOLATION_PROBE);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  // Two calls for two resolutions: the fallback is asked each time and its answer is not
  // remembered.
  EXPECT_EQ(result.standardOutput, "test-process=0 fallback-calls=2 directory=/real\n");
}

TEST(IsolatedDirectoryGuardTest, AProgramRunAsATestBundleOrRunnerIsRefused) {
  const fs::path scratch = kivo::test::makeTempDirectory("probe");
  fs::create_directories(scratch / "Kivo.xctest");
  // A real copy makes the executable's own folder end in ".xctest". The link below changes only
  // the name the program is started by, so the two programs exercise different rules.
  fs::copy_file(KIVO_TEST_ISOLATION_PROBE, scratch / "Kivo.xctest" / "probe");
  fs::create_symlink(KIVO_TEST_ISOLATION_PROBE, scratch / "ctest");
  for (const fs::path& program : {scratch / "Kivo.xctest" / "probe", scratch / "ctest"}) {
    const auto result = kivo::test::runProcess(program);
    // An end by signal is reported as 128 plus the signal's number; with SIGABRT as 6 that is 134.
    EXPECT_EQ(result.exitStatus, 128 + SIGABRT) << program;
    // The output breaks off before the second print because the first resolution aborts. The probe
    // flushes beforehand; otherwise this text would be lost with the buffer.
    EXPECT_EQ(result.standardOutput, "test-process=1") << program;
    EXPECT_TRUE(result.standardError.starts_with("Fatal error: [TestIsolation] Probe.directory ")) << program;
  }
}

}  // namespace
