#include <gtest/gtest.h>

#include "KernelTestSupport.hpp"

namespace kivo::kernel_core {
namespace {

using namespace test;

class PluginTableTest : public ::testing::Test, protected KernelFixture {
 protected:
  std::vector<std::string> allPluginIDs() const {
    std::vector<std::string> ids;
    for (const auto& plugin : kernel.allPlugins()) ids.push_back(plugin->id());
    return ids;
  }
};

TEST_F(PluginTableTest, EnabledStateAtRegistrationFollowsPolicyOverrideAndAlias) {
  using P = PluginEnablePolicy;
  struct Row {
    P policy;
    std::optional<bool> stored;        // under the current id
    std::optional<bool> storedLegacy;  // under the legacy alias
    bool expected;
  };
  const Row rows[] = {
      {P::required, false, std::nullopt, true},
      {P::alwaysOn, false, std::nullopt, true},
      {P::enabledByDefault, std::nullopt, std::nullopt, true},
      {P::enabledByDefault, false, std::nullopt, false},
      {P::disabledByDefault, std::nullopt, std::nullopt, false},
      {P::disabledByDefault, true, std::nullopt, true},
      {P::disabledByDefault, std::nullopt, true, true},
      {P::disabledByDefault, false, true, false},
      {P::disabled, true, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(toString(row.policy)) + " stored " + (row.stored ? std::to_string(*row.stored) : "-") +
                 " legacy " + (row.storedLegacy ? std::to_string(*row.storedLegacy) : "-"));
    KernelCoreContainer fresh;
    auto rowStore = std::make_shared<FakeStateStore>();
    if (row.stored) rowStore->values["new.id"] = *row.stored;
    if (row.storedLegacy) rowStore->values["old.id"] = *row.storedLegacy;
    fresh.setStateStore(rowStore);
    fresh.setLegacyPluginIDAliases({{"new.id", "old.id"}});
    fresh.registerPlugin(makePlugin({"new.id", {}, 200, row.policy}));
    EXPECT_EQ(fresh.isPluginEnabled("new.id"), row.expected);
  }
  // No store at all: the policy's default.
  kernel.registerPlugin(makePlugin({"e"}));
  EXPECT_TRUE(kernel.isPluginEnabled("e"));
  EXPECT_FALSE(kernel.isPluginEnabled("absent"));
}

TEST_F(PluginTableTest, DuplicateIdIsRefusedWithoutTouchingTheFirst) {
  auto first = makePlugin({"dup"});
  first->onRegisterHook = [](KernelCoreContainer& k) {
    k.registerProvider<MarkerProviding>(std::make_shared<Marker>());
  };
  kernel.registerPlugin(first);
  const auto error = errorAs<KernelCoreError>(captureError([&] { kernel.registerPlugin(makePlugin({"dup"})); }));
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->what(), "Plugin 'dup' is already registered");
  EXPECT_EQ(kernel.plugin("dup"), first);
  EXPECT_TRUE(kernel.isPluginEnabled("dup"));
  EXPECT_EQ(kernel.providerOwner<MarkerProviding>(), "dup");
  EXPECT_EQ(journal->entries, std::vector<std::string>{"register:dup"});
}

TEST_F(PluginTableTest, FailingOnRegisterLeavesNoTrace) {
  auto plugin = makePlugin({"bad"});
  bool cleaned = false;
  plugin->onRegisterHook = [&](KernelCoreContainer& k) {
    k.registerProvider<MarkerProviding>(std::make_shared<Marker>());
    k.addContribution(std::nullopt, [&] { cleaned = true; });
    throw TestError("no");
  };
  const auto error = captureError([&] { kernel.registerPlugin(plugin); });
  EXPECT_TRUE(errorAs<TestError>(error));
  EXPECT_TRUE(cleaned);
  EXPECT_FALSE(kernel.hasPlugin("bad"));
  EXPECT_TRUE(kernel.pluginEnabledStates().empty());
  EXPECT_FALSE(kernel.hasProvider<MarkerProviding>());
  EXPECT_EQ(kernel.activeContributionCount("bad"), 0u);
  EXPECT_EQ(kernel.activePluginID(), std::nullopt);
}

TEST_F(PluginTableTest, AllPluginsListsStartedInBootOrderThenTheRestById) {
  kernel.setStateStore(store);
  store->values = {{"m.a", false}, {"m.b", false}};
  kernel.start({makePlugin({"x", {}, 1}), makePlugin({"m.b"}), makePlugin({"a", {}, 2}), makePlugin({"m.a"})});
  EXPECT_EQ(kernel.pluginStartOrder(), (std::vector<std::string>{"x", "a"}));
  EXPECT_EQ(allPluginIDs(), (std::vector<std::string>{"x", "a", "m.a", "m.b"}));
  EXPECT_EQ(kernel.pluginCount(), 4u);
}

TEST_F(PluginTableTest, PersistWritesTheAliasOnlyWhenItDiffers) {
  kernel.persistEnabledState(true, "nobody");  // no store: nothing to write to
  kernel.setStateStore(store);
  kernel.setLegacyPluginIDAliases({{"new", "old"}, {"same", "same"}});
  kernel.persistEnabledState(false, "new");
  kernel.persistEnabledState(true, "same");
  EXPECT_EQ(store->writes, (std::vector<std::pair<std::string, bool>>{{"new", false}, {"old", false}, {"same", true}}));
  EXPECT_EQ(kernel.persistedEnabledState("new"), false);
  EXPECT_EQ(kernel.persistedEnabledState("other"), std::nullopt);
}

TEST_F(PluginTableTest, UnloadRequiresRunningAKnownIdAndNoDependent) {
  auto expectRefusal = [&](const std::string& id, const char* text) {
    const auto error = errorAs<KernelCoreError>(captureError([&] { kernel.unloadPlugin(id); }));
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), text);
  };
  expectRefusal("base", "Cannot unload plugin while kernel is stopped");
  kernel.setStateStore(store);
  store->values["dependent"] = false;  // a disabled dependent still blocks the unload
  kernel.start({makePlugin({"base"}), makePlugin({"dependent", {"base"}})});
  expectRefusal("ghost", "Plugin 'ghost' not found");
  expectRefusal("base", "Cannot unload plugin 'base' required by 'dependent' while kernel is running");
  EXPECT_TRUE(kernel.hasPlugin("base"));

  journal->entries.clear();
  kernel.unloadPlugin("dependent");  // never started: onUnregister only
  kernel.unloadPlugin("base");
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"unregister:dependent", "shutdown:base", "unregister:base"}));
  EXPECT_EQ(kernel.pluginCount(), 0u);
  EXPECT_TRUE(kernel.pluginStartOrder().empty());
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::running);
  EXPECT_TRUE(store->writes.empty());
}

TEST_F(PluginTableTest, UnloadCompletesThenThrowsTheShutdownError) {
  auto plugin = makePlugin({"p"});
  plugin->onShutdownHook = [](KernelCoreContainer&) { throw TestError("shutdown"); };
  plugin->onUnregisterHook = [](KernelCoreContainer&) { throw std::logic_error("unregister"); };
  kernel.start({plugin});
  const auto error = errorAs<TestError>(captureError([&] { kernel.unloadPlugin("p"); }));
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->what(), "shutdown");
  EXPECT_FALSE(kernel.hasPlugin("p"));
  EXPECT_EQ(kernel.activePluginID(), std::nullopt);
}

TEST_F(PluginTableTest, CleanupsSeeTheUnloadedPluginActiveButNotDuringImmediateRemovalOrStop) {
  std::vector<std::optional<std::string>> seen;
  auto contributeOnBoot = [&](const std::string& id) {
    auto plugin = makePlugin({id});
    plugin->onBootHook = [this, &seen](KernelCoreContainer& k) {
      k.addContribution(std::nullopt, [this, &seen] { seen.push_back(kernel.activePluginID()); });
    };
    return plugin;
  };
  kernel.start({contributeOnBoot("unloaded"), contributeOnBoot("removed"), contributeOnBoot("stopped")});
  kernel.unloadPlugin("unloaded");
  kernel.unregisterPlugin("removed");
  kernel.stop();
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"unloaded", std::nullopt, std::nullopt}));
  // Immediate removal gives no shutdown, even to a started plugin.
  EXPECT_EQ(std::count(journal->entries.begin(), journal->entries.end(), "shutdown:removed"), 0);
}

TEST_F(PluginTableTest, OwnerContextIsASingleSlot) {
  auto outer = makePlugin({"outer"});
  outer->onRegisterHook = [&](KernelCoreContainer& k) {
    k.registerPlugin(makePlugin({"inner"}));
    k.registerProvider<MarkerProviding>(std::make_shared<Marker>());
  };
  kernel.registerPlugin(outer);
  EXPECT_TRUE(kernel.hasPlugin("inner"));
  EXPECT_EQ(kernel.providerOwner<MarkerProviding>(), std::nullopt);
}

}  // namespace
}  // namespace kivo::kernel_core
