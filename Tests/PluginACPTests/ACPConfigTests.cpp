#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "PluginACP/ACPClientCapabilitiesStore.hpp"
#include "PluginACP/ACPConfig.hpp"

namespace kivo::plugin_acp {
namespace {

using namespace std::chrono_literals;

TEST(ACPConfigTest, DefaultIdentity) {
  const auto config = ACPConfig::defaultConfig();
  EXPECT_EQ(config, (ACPConfig{"kivo-acp", "Kivo ACP", "0.1.0"}));
}

TEST(ACPTimeoutsTest, ParsesTheWholeTextAsANumber) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"90", 90},
      {"1e2", 100},
      {"2.5", 2.5},
      {"-3", -3},
      {"+4", 4},
      {"0", 0},
      {"0x1p3", 8},
      {" 90", std::nullopt},
      {"\t90", std::nullopt},
      {"90s", std::nullopt},
      {"90 ", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1e", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ACPTimeouts::parseSeconds(c.text), c.seconds) << '"' << c.text << '"';
  EXPECT_TRUE(std::isinf(*ACPTimeouts::parseSeconds("inf")));
  EXPECT_TRUE(std::isnan(*ACPTimeouts::parseSeconds("nan")));
}

TEST(ACPTimeoutsTest, EnvironmentValuesFallBackToTheDefault) {
  constexpr const char* variable = "KIVO_ACP_TEST_TIMEOUT";
  ::unsetenv(variable);
  EXPECT_EQ(ACPTimeouts::fromEnvironment(variable, 45), 45);
  const std::pair<const char*, double> cases[] = {{"2.5", 2.5}, {"-1", -1},  {"1e30", 1e30}, {"nope", 45},
                                                  {"", 45},     {"inf", 45}, {"nan", 45}};
  for (const auto& [text, seconds] : cases) {
    ::setenv(variable, text, 1);
    EXPECT_EQ(ACPTimeouts::fromEnvironment(variable, 45), seconds) << text;
  }
  ::unsetenv(variable);
}

TEST(ACPTimeoutsTest, DurationsNeverFail) {
  EXPECT_EQ(ACPTimeouts::duration(2.5), 2500ms);
  EXPECT_EQ(ACPTimeouts::duration(0), platform::async::Duration::zero());
  EXPECT_EQ(ACPTimeouts::duration(-7), platform::async::Duration::zero());
  EXPECT_EQ(ACPTimeouts::duration(std::numeric_limits<double>::quiet_NaN()), platform::async::Duration::zero());
  EXPECT_EQ(ACPTimeouts::duration(1e30), platform::async::Duration::max());
  EXPECT_EQ(ACPTimeouts::duration(std::numeric_limits<double>::infinity()), platform::async::Duration::max());
}

TEST(ACPClientCapabilitiesStoreTest, EachInitializeReplacesTheFlags) {
  using provider_acp::ACPFSClientCapabilities;
  ACPClientCapabilitiesStore store;
  EXPECT_FALSE(store.supportsFileSystem());

  store.update(ACPFSClientCapabilities{true, true});
  EXPECT_TRUE(store.readTextFile);
  EXPECT_TRUE(store.writeTextFile);
  EXPECT_TRUE(store.supportsFileSystem());

  store.update(ACPFSClientCapabilities{true, std::nullopt});
  EXPECT_TRUE(store.readTextFile);
  EXPECT_FALSE(store.writeTextFile);
  EXPECT_FALSE(store.supportsFileSystem());

  store.update(std::nullopt);
  EXPECT_FALSE(store.readTextFile);
  EXPECT_FALSE(store.writeTextFile);
}

}  // namespace
}  // namespace kivo::plugin_acp
