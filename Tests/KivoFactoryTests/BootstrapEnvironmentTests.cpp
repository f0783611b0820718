#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "KivoFactory/BootstrapByteFormat.hpp"
#include "KivoFactory/BootstrapEnvironment.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kivo_factory {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kDefault = 2147483648;
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

TEST(BootstrapEnvironmentTest, MinimumFreeBytesAcceptsOnlyStrictPositiveDecimals) {
  const std::pair<std::optional<std::string>, std::int64_t> cases[] = {
      {std::nullopt, kDefault},
      {"", kDefault},
      {"4096", 4096},
      {"+4096", 4096},
      {"0", kDefault},
      {"-1", kDefault},
      {"4096MB", kDefault},
      {"1e9", kDefault},
      {"1.5", kDefault},
      {"4096 ", kDefault},
      {" 4096", kDefault},
      {"4_096", kDefault},
      {"+", kDefault},
      {"-", kDefault},
      {"+-1", kDefault},
      {"9223372036854775808", kDefault},  // 2^63 does not fit
      {"9223372036854775807", kInt64Max},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.value_or("<unset>"));
    EXPECT_EQ(BootstrapEnvironment::minimumFreeDiskBytes(value), expected);
  }
}

TEST(BootstrapEnvironmentTest, MinimumFreeBytesReadsTheEnvironment) {
  ::setenv("KIVO_MIN_FREE_DISK_BYTES", "+4096", 1);
  EXPECT_EQ(BootstrapEnvironment::minimumFreeDiskBytes(), 4096);
  ::setenv("KIVO_MIN_FREE_DISK_BYTES", "4096 ", 1);
  EXPECT_EQ(BootstrapEnvironment::minimumFreeDiskBytes(), kDefault);
  ::unsetenv("KIVO_MIN_FREE_DISK_BYTES");
  EXPECT_EQ(BootstrapEnvironment::minimumFreeDiskBytes(), kDefault);
}

TEST(BootstrapEnvironmentTest, VerdictComparesAvailableWithRequired) {
  using V = BootstrapSpaceVerdict;
  const std::tuple<std::optional<std::int64_t>, std::int64_t, V> cases[] = {
      {100, 100, V::sufficient()},       {99, 100, V::insufficient(99, 100)},
      {std::nullopt, 100, V::unknown()}, {0, 0, V::sufficient()},
      {5, -1, V::sufficient()},
  };
  for (const auto& [available, required, expected] : cases) {
    EXPECT_EQ(BootstrapEnvironment::spaceVerdict(available, required), expected)
        << available.value_or(-999) << " of " << required;
  }
  EXPECT_NE(V::insufficient(99, 100), V::insufficient(98, 100));
}

TEST(BootstrapEnvironmentTest, CapacityOfAMissingPathIsMeasuredOnItsNearestExistingAncestor) {
  const fs::path missing = kivo::test::makeTempDirectory("capacity") / "not" / "yet" / "there";

  EXPECT_TRUE(BootstrapEnvironment::availableCapacity(missing).has_value());
  EXPECT_EQ(BootstrapEnvironment::spaceVerdict(missing, kInt64Max).kind(), BootstrapSpaceVerdict::Kind::insufficient);
  // A relative path whose every ancestor is missing has nothing to measure.
  EXPECT_EQ(BootstrapEnvironment::availableCapacity("no-such-dir-kivo/below"), std::nullopt);
  EXPECT_EQ(BootstrapEnvironment::spaceVerdict(fs::path("no-such-dir-kivo/below"), 1),
            BootstrapSpaceVerdict::unknown());
}

TEST(BootstrapEnvironmentTest, OpenFileLimitTargetNeverExceedsTheHardLimitNorLowersTheSoftOne) {
  constexpr std::uint64_t unlimited = RLIM_INFINITY;
  const std::tuple<std::uint64_t, std::uint64_t, std::optional<std::uint64_t>> cases[] = {
      {256, unlimited, 10240},          {256, 4096, 4096},          {10240, unlimited, std::nullopt},
      {20000, unlimited, std::nullopt}, {4096, 4096, std::nullopt},
  };
  for (const auto& [soft, hard, expected] : cases) {
    EXPECT_EQ(BootstrapEnvironment::openFileLimitToSet(soft, hard, 10240), expected) << soft << "/" << hard;
  }
}

TEST(BootstrapEnvironmentTest, AProcessStartedWithALowOpenFileLimitRunsWithTheRaisedOne) {
  rlimit limits{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
  const std::uint64_t expected = std::min<std::uint64_t>(limits.rlim_max, 10240);

  const std::map<std::string, std::string> showInfo{{"KIVO_LOG_LEVEL", "info"}};
  const auto raised =
      kivo::test::runProcess(KIVO_OPEN_FILE_LIMIT_PROBE, {.arguments = {"256", "keep"}, .environment = showInfo});
  EXPECT_EQ(raised.exitStatus, 0) << raised.standardError;
  EXPECT_EQ(raised.standardOutput, std::to_string(expected) + "\n");
  EXPECT_NE(raised.standardError.find("Raised RLIMIT_NOFILE to " + std::to_string(expected)), std::string::npos)
      << raised.standardError;

  const auto capped = kivo::test::runProcess(KIVO_OPEN_FILE_LIMIT_PROBE, {.arguments = {"256", "1024"}});
  EXPECT_EQ(capped.standardOutput, "1024\n");

  if (limits.rlim_max > 10240) {
    const auto untouched =
        kivo::test::runProcess(KIVO_OPEN_FILE_LIMIT_PROBE, {.arguments = {"10241", "keep"}, .environment = showInfo});
    EXPECT_EQ(untouched.standardOutput, "10241\n");
    EXPECT_EQ(untouched.standardError.find("RLIMIT_NOFILE"), std::string::npos) << untouched.standardError;
  }
}

TEST(BootstrapByteFormatTest, WritesMegabytesBelowOneGibibyteAndGigabytesAbove) {
  constexpr std::int64_t MiB = 1 << 20;
  constexpr std::int64_t GiB = std::int64_t{1} << 30;
  const std::pair<std::int64_t, const char*> cases[] = {
      {2 * GiB, "2 GB"},
      {GiB + GiB / 2, "1.5 GB"},
      {512 * MiB, "512 MB"},
      {GiB - 1, "1024 MB"},
      {GiB, "1 GB"},
      {static_cast<std::int64_t>(1.2 * GiB), "1.2 GB"},
      {MiB, "1 MB"},
      {MiB / 2, "0.5 MB"},
      {0, "0 MB"},
      {-5, "0 MB"},
      {kInt64Max, "8589934592 GB"},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(BootstrapByteFormat::string(bytes), expected) << bytes;
  EXPECT_EQ(BootstrapByteFormat::formatValue(0.25), "0.3");  // halves away from zero
  EXPECT_EQ(BootstrapByteFormat::formatValue(-0.04), "0");
}

}  // namespace
}  // namespace kivo::kivo_factory
