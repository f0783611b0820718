#include <gtest/gtest.h>

#include "PluginServiceTestSupport.hpp"
#include "ProviderPluginControl/DefaultPluginControlling.hpp"

using namespace kivo::plugin_services::test;
using kivo::provider_plugin_control::DefaultPluginControlling;

TEST(PluginControl, RefusalTextIsKeptUntilTheNextSuccess) {
  RunningKernel k;
  k.start({k.plugin({.id = "base", .policy = PluginEnablePolicy::disabledByDefault}),
           k.plugin({.id = "user", .dependencies = {"base"}, .policy = PluginEnablePolicy::disabledByDefault})});
  DefaultPluginControlling control(k.kernel);

  EXPECT_FALSE(k.value<bool>([&]() -> Task<bool> { co_return co_await control.enable("user"); }));
  ASSERT_TRUE(control.lastErrorDescription());
  EXPECT_FALSE(control.lastErrorDescription()->empty());
  EXPECT_FALSE(control.isPluginEnabled("user"));

  EXPECT_TRUE(k.value<bool>([&]() -> Task<bool> { co_return co_await control.enable("base"); }));
  EXPECT_EQ(control.lastErrorDescription(), std::nullopt);
  EXPECT_TRUE(control.isPluginEnabled("base"));
  EXPECT_FALSE(control.isPluginEnabled("unknown"));
}

TEST(PluginControl, ReleasedKernelAnswersFalseWithTheFixedText) {
  RunningKernel k;
  k.start({k.plugin({.id = "a"})});
  DefaultPluginControlling control(k.kernel);
  k.kernel.reset();
  EXPECT_FALSE(k.value<bool>([&]() -> Task<bool> { co_return co_await control.disable("a"); }));
  EXPECT_EQ(control.lastErrorDescription(), std::optional<std::string>("Kernel is not attached"));
  EXPECT_FALSE(control.isPluginEnabled("a"));
}
