#include "AsyncKernelTest.hpp"

namespace kivo::kernel_core {
namespace {

using namespace test;

struct MarkerProviding {
  virtual ~MarkerProviding() = default;
};
struct Marker : MarkerProviding {};
struct LateProviding {
  virtual ~LateProviding() = default;
};
struct Late : LateProviding {};

class RuntimeEnableTest : public AsyncKernelTest {
 protected:
  void SetUp() override {
    kernel.setStateStore(store);
    kernel.setLegacyPluginIDAliases({{"late", "old.late"}, {"b", "b"}});
    store->values["late"] = false;
  }

  // Starts a: (enabledByDefault), b depends on a, late: disabledByDefault-like through its stored
  // override, req: required, on: alwaysOn.
  void startStandardSet() {
    late = makePlugin({"late", {}, 300});
    a = makePlugin({"a", {}, 1});
    a->onBootHook = [](KernelCoreContainer& k) { k.registerProvider<MarkerProviding>(std::make_shared<Marker>()); };
    a->onReadyHook = [this](KernelCoreContainer& k) {
      k.addContribution(std::nullopt, [this] { journal->add("cleanup:a"); });
    };
    ASSERT_EQ(run(kernel.startPluginsAsync(
                  {a, makePlugin({"b", {"a"}, 2}), late, makePlugin({"req", {}, 3, PluginEnablePolicy::required}),
                   makePlugin({"on", {}, 4, PluginEnablePolicy::alwaysOn})},
                  KernelLifecycleTimeout{})),
              nullptr);
    journal->entries.clear();
  }

  std::shared_ptr<TestPlugin> a, late;
};

TEST_F(RuntimeEnableTest, RequestsOutsideRunningOrForUnknownPluginsAreRefused) {
  EXPECT_EQ(describe(run(kernel.enablePlugin("a"))), "Cannot enable plugin while kernel is stopped");
  EXPECT_EQ(describe(run(kernel.disablePlugin("a"))), "Cannot disable plugin while kernel is stopped");
  EXPECT_EQ(describe(run(kernel.unloadPluginAsync("a"))), "Cannot unload plugin while kernel is stopped");
  startStandardSet();
  for (auto* task : {"enable", "disable", "unload"}) {
    SCOPED_TRACE(task);
    const std::string name = task;
    auto operation = name == "enable"    ? kernel.enablePlugin("ghost")
                     : name == "disable" ? kernel.disablePlugin("ghost")
                                         : kernel.unloadPluginAsync("ghost");
    EXPECT_EQ(describe(run(std::move(operation))), "Plugin 'ghost' not found");
  }
}

TEST_F(RuntimeEnableTest, NoOpRequestsCallNothingAndStoreNothing) {
  startStandardSet();
  store->writes.clear();
  EXPECT_EQ(run(kernel.enablePlugin("a")), nullptr);
  EXPECT_EQ(run(kernel.disablePlugin("late")), nullptr);
  EXPECT_TRUE(journal->entries.empty());
  EXPECT_TRUE(store->writes.empty());
}

TEST_F(RuntimeEnableTest, PoliciesThatCannotBeSwitchedAreRefused) {
  startStandardSet();
  EXPECT_EQ(describe(run(kernel.disablePlugin("req"))), "Plugin 'req' is required and cannot be disabled");
  EXPECT_EQ(describe(run(kernel.disablePlugin("on"))), "Plugin 'on' is required and cannot be disabled");
  EXPECT_TRUE(kernel.isPluginEnabled("req"));
}

TEST_F(RuntimeEnableTest, DependenciesGuardDisableAndEnable) {
  startStandardSet();
  EXPECT_EQ(describe(run(kernel.disablePlugin("a"))),
            "Cannot disable plugin 'a' required by 'b' while kernel is running");
  EXPECT_EQ(run(kernel.disablePlugin("b")), nullptr);
  EXPECT_EQ(run(kernel.disablePlugin("a")), nullptr);
  EXPECT_EQ(describe(run(kernel.enablePlugin("b"))), "Plugin 'b' requires enabled plugin 'a'");
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"stop:b", "stop:a", "cleanup:a"}));
  EXPECT_EQ(store->writes, (std::vector<std::pair<std::string, bool>>{{"b", false}, {"a", false}}));
}

TEST_F(RuntimeEnableTest, NeverBootedPluginBootsOnceThenOnlyStartsAndStops) {
  startStandardSet();
  EXPECT_EQ(run(kernel.enablePlugin("late")), nullptr);
  EXPECT_EQ(kernel.pluginStartOrder().back(), "late");
  EXPECT_EQ(run(kernel.disablePlugin("late")), nullptr);
  EXPECT_EQ(run(kernel.enablePlugin("late")), nullptr);
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"boot:late", "ready:late", "stop:late", "start:late"}));
  EXPECT_EQ(store->writes, (std::vector<std::pair<std::string, bool>>{{"late", true},
                                                                      {"old.late", true},
                                                                      {"late", false},
                                                                      {"old.late", false},
                                                                      {"late", true},
                                                                      {"old.late", true}}));
  EXPECT_TRUE(kernel.isPluginEnabled("late"));
}

TEST_F(RuntimeEnableTest, DisableTakesContributionsButKeepsServicesAndTheStartPosition) {
  startStandardSet();
  ASSERT_EQ(run(kernel.disablePlugin("b")), nullptr);
  EXPECT_EQ(run(kernel.disablePlugin("a")), nullptr);
  EXPECT_EQ(kernel.activeContributionCount("a"), 0u);
  EXPECT_TRUE(kernel.hasProvider<MarkerProviding>());
  EXPECT_EQ(run(kernel.enablePlugin("a")), nullptr);  // default onStart: the contributions stay gone
  EXPECT_EQ(kernel.activeContributionCount("a"), 0u);
  EXPECT_EQ(kernel.providerOwner<MarkerProviding>(), "a");

  // A later stop still shuts down a plugin that is disabled at that time (b).
  journal->entries.clear();
  EXPECT_EQ(run(kernel.stopPluginsAsync(std::nullopt)), nullptr);
  EXPECT_EQ(std::count(journal->entries.begin(), journal->entries.end(), "shutdown:b"), 1);
}

TEST_F(RuntimeEnableTest, FailedBootDuringEnableIsUnwrappedAndUndone) {
  startStandardSet();
  late->onBootHook = [this](KernelCoreContainer& k) {
    k.registerProvider<LateProviding>(std::make_shared<Late>());
    k.addContribution(std::nullopt, [this] { journal->add("cleanup:late"); });
    throw TestError("late boot");
  };
  const auto error = run(kernel.enablePlugin("late"));
  EXPECT_TRUE(errorAs<TestError>(error));
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"boot:late", "shutdown:late", "cleanup:late"}));
  EXPECT_TRUE(kernel.hasPlugin("late"));
  EXPECT_FALSE(kernel.isPluginEnabled("late"));
  EXPECT_FALSE(kernel.hasProvider<LateProviding>());
  EXPECT_EQ(std::count(kernel.pluginStartOrder().begin(), kernel.pluginStartOrder().end(), "late"), 0);
  EXPECT_TRUE(store->writes.empty());
  EXPECT_EQ(kernel.activePluginID(), std::nullopt);
  EXPECT_EQ(kernel.activePluginLifecyclePhase(), std::nullopt);
}

TEST_F(RuntimeEnableTest, FailedStartAndStopCallbacks) {
  startStandardSet();
  // onStart fails: the contributions it made are taken back, nothing is stored.
  ASSERT_EQ(run(kernel.disablePlugin("b")), nullptr);
  auto b = std::static_pointer_cast<TestPlugin>(kernel.plugin("b"));
  b->onStartHook = [this](KernelCoreContainer& k) -> Task<void> {
    k.addContribution(std::nullopt, [this] { journal->add("cleanup:b"); });
    throw TestError("start");
    co_return;
  };
  store->writes.clear();
  journal->entries.clear();
  EXPECT_TRUE(errorAs<TestError>(run(kernel.enablePlugin("b"))));
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"start:b", "cleanup:b"}));
  EXPECT_FALSE(kernel.isPluginEnabled("b"));

  // onStop fails: nothing changes.
  a->onStopHook = [](KernelCoreContainer&) -> Task<void> {
    throw TestError("stop");
    co_return;
  };
  EXPECT_TRUE(errorAs<TestError>(run(kernel.disablePlugin("a"))));
  EXPECT_TRUE(kernel.isPluginEnabled("a"));
  EXPECT_EQ(kernel.activeContributionCount("a"), 1u);
  EXPECT_TRUE(store->writes.empty());
  EXPECT_EQ(kernel.activePluginID(), std::nullopt);
}

TEST_F(RuntimeEnableTest, AsynchronousUnloadUsesTheAsyncShutdownAndRespectsDependents) {
  startStandardSet();
  auto asyncPlugin = makeAsyncPlugin({"async"});
  ASSERT_EQ(run(kernel.startPluginsAsync({asyncPlugin}, std::nullopt)), nullptr);
  journal->entries.clear();
  EXPECT_EQ(describe(run(kernel.unloadPluginAsync("a"))),
            "Cannot unload plugin 'a' required by 'b' while kernel is running");
  EXPECT_EQ(run(kernel.unloadPluginAsync("async")), nullptr);
  EXPECT_EQ(run(kernel.unloadPluginAsync("b")), nullptr);
  EXPECT_EQ(run(kernel.unloadPluginAsync("a")), nullptr);
  EXPECT_EQ(journal->entries,
            (std::vector<std::string>{"shutdownAsync:async", "shutdown:async", "unregister:async", "shutdown:b",
                                      "unregister:b", "shutdown:a", "unregister:a", "cleanup:a"}));
  EXPECT_FALSE(kernel.hasProvider<MarkerProviding>());
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::running);
}

// A store that cannot save must not turn a completed enable into a failure.
TEST_F(RuntimeEnableTest, StoreFailureIsLoggedNotThrown) {
  struct FailingStore : FakeStateStore {
    void setEnabledOverride(bool, const std::string&) override { throw std::runtime_error("read-only volume"); }
  };
  startStandardSet();
  kernel.setStateStore(std::make_shared<FailingStore>());
  EXPECT_EQ(run(kernel.enablePlugin("late")), nullptr);
  EXPECT_TRUE(kernel.isPluginEnabled("late"));
  EXPECT_EQ(kernel.activePluginID(), std::nullopt);
}

}  // namespace
}  // namespace kivo::kernel_core
