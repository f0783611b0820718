#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PluginServiceTestSupport.hpp"
#include "ProviderPluginManaging/DefaultPluginManager.hpp"

using namespace kivo::plugin_services::test;
using namespace kivo::provider_plugin_managing;

namespace {

std::vector<std::string> ids(const std::vector<PluginPtr>& plugins) {
  std::vector<std::string> result;
  for (const auto& p : plugins) result.push_back(p->id());
  return result;
}

std::string describe(const PluginManagingEvent& event) {
  if (const auto* change = std::get_if<PluginEnabledStateChanged>(&event)) {
    return change->pluginID + (change->enabled ? ":on" : ":off");
  }
  return "list";
}

}  // namespace

TEST(PluginManager, CountsAndFiltersFollowPoliciesAndTheKernelTable) {
  RunningKernel k;
  k.start({k.plugin({.id = "required", .policy = PluginEnablePolicy::required}),
           k.plugin({.id = "always", .policy = PluginEnablePolicy::alwaysOn}),
           k.plugin({.id = "on", .policy = PluginEnablePolicy::enabledByDefault}),
           k.plugin({.id = "off", .policy = PluginEnablePolicy::disabledByDefault}),
           k.plugin({.id = "off2", .policy = PluginEnablePolicy::disabledByDefault}),
           k.plugin({.id = "never", .policy = PluginEnablePolicy::disabled})});
  auto manager = DefaultPluginManager::make(k.kernel);
  EXPECT_EQ(manager->pluginCount(), 5);
  EXPECT_EQ(manager->enabledPluginCount(), 3);
  auto configurable = ids(manager->configurablePlugins());
  std::sort(configurable.begin(), configurable.end());
  EXPECT_EQ(configurable, (std::vector<std::string>{"off", "off2", "on"}));
  auto kept = ids(manager->filterEnabledPlugins(manager->plugins()));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"always", "on", "required"}));
  EXPECT_TRUE(manager->hasPlugin("on"));
  EXPECT_EQ(manager->plugin("never"), nullptr);
}

TEST(PluginManager, ObserversHeldByHandlesSeeOnlyTheirEvents) {
  RunningKernel k;
  k.start({k.plugin({.id = "a"}), k.plugin({.id = "b"})});
  auto manager = DefaultPluginManager::make(k.kernel);
  std::vector<std::string> seen, dropped, selfCancelled;
  auto kept = manager->addObserver([&](const PluginManagingEvent& e) { seen.push_back(describe(e)); });
  manager->addObserver([&](const PluginManagingEvent& e) { dropped.push_back(describe(e)); });  // handle released
  std::shared_ptr<PluginManagingObserverHandle> once;
  once = manager->addObserver([&](const PluginManagingEvent& e) {
    selfCancelled.push_back(describe(e));
    once->cancel();
    once->cancel();
  });

  EXPECT_TRUE(k.value<bool>([&]() -> Task<bool> { co_return co_await manager->disable("a"); }));
  EXPECT_FALSE(k.value<bool>([&]() -> Task<bool> { co_return co_await manager->disable("missing"); }));
  manager->unloadPlugin("b");
  EXPECT_EQ(seen, (std::vector<std::string>{"a:off", "list"}));
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(selfCancelled, std::vector<std::string>{"a:off"});
}

TEST(PluginManager, ReloadChecksItsPluginAndRestartsAsynchronousOnes) {
  RunningKernel k;
  auto asyncPlugin = std::make_shared<TestAsyncPlugin>(PluginSetup{.id = "async"}, k.journal);
  k.start({k.plugin({.id = "base"}), k.plugin({.id = "user", .dependencies = {"base"}}), asyncPlugin});
  auto manager = DefaultPluginManager::make(k.kernel);
  std::vector<std::string> events;
  auto handle = manager->addObserver([&](const PluginManagingEvent& e) { events.push_back(describe(e)); });

  auto failure = [&](std::string id) -> std::string {
    auto task = kivo::platform::async::spawn([&, id]() -> Task<void> { co_await manager->reloadPlugin(id); });
    k.main.runUntilIdle();
    try {
      task.result();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(failure("missing"), "Plugin 'missing' not found");
  EXPECT_NE(failure("base"), "");  // "user" depends on it: refused, nothing unloaded
  EXPECT_TRUE(manager->hasPlugin("base"));
  EXPECT_TRUE(events.empty());

  k.journal->entries.clear();
  EXPECT_EQ(failure("async"), "");
  EXPECT_EQ(manager->plugin("async"), asyncPlugin);
  EXPECT_TRUE(manager->isPluginEnabled("async"));
  EXPECT_EQ(events, std::vector<std::string>{"list"});
  EXPECT_NE(std::find(k.journal->entries.begin(), k.journal->entries.end(), "boot:async"), k.journal->entries.end());
}

TEST(PluginManager, ReleasedKernelLooksEmpty) {
  RunningKernel k;
  k.start({k.plugin({.id = "a"})});
  auto manager = DefaultPluginManager::make(k.kernel);
  k.kernel.reset();
  EXPECT_TRUE(manager->plugins().empty());
  EXPECT_EQ(manager->pluginCount(), 0);
  EXPECT_EQ(manager->enabledPluginCount(), 0);
  EXPECT_THROW(manager->unloadPlugin("a"), PluginManagingError);
}
