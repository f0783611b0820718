#include <gtest/gtest.h>

#include "KernelTestSupport.hpp"
#include "Platform/Async/Cancellation.hpp"

namespace kivo::kernel_core {
namespace {

using namespace test;

class SyncLifecycleTest : public ::testing::Test, protected KernelFixture {
 protected:
  static std::vector<std::string> ids(const KernelCoreContainer::PluginList& plugins) {
    std::vector<std::string> result;
    for (const auto& plugin : plugins) result.push_back(plugin->id());
    return result;
  }
  std::exception_ptr startError(KernelCoreContainer::PluginList plugins) {
    return captureError([&] { kernel.start(std::move(plugins)); });
  }
};

TEST_F(SyncLifecycleTest, StartOrderGoesWaveByWaveThenByOrderThenListPosition) {
  EXPECT_EQ(ids(kernel.resolveStartOrder({makePlugin({"p1", {}, 10}), makePlugin({"p2", {"p3"}, 0}),
                                          makePlugin({"p3", {}, 5}), makePlugin({"p4", {}, 5})})),
            (std::vector<std::string>{"p3", "p4", "p1", "p2"}));
  EXPECT_EQ(ids(kernel.resolveStartOrder({makePlugin({"b"}), makePlugin({"a"})})),
            (std::vector<std::string>{"b", "a"}));

  kernel.registerPlugin(makePlugin({"registered"}));
  EXPECT_EQ(ids(kernel.resolveStartOrder({makePlugin({"late", {}, 300}), makePlugin({"needs", {"registered"}, 250})})),
            (std::vector<std::string>{"needs", "late"}));
}

TEST_F(SyncLifecycleTest, OrderErrorsNameTheirPluginsAndChangeNothing) {
  kernel.registerPlugin(makePlugin({"held"}));
  struct Row {
    const char* name;
    KernelCoreContainer::PluginList plugins;
    const char* description;
  };
  const Row rows[] = {
      {"cycle waits",
       {makePlugin({"X", {"Y"}}), makePlugin({"Y", {"X"}}), makePlugin({"Z", {"X"}}), makePlugin({"W"})},
       "Plugin dependency cycle detected: X -> Y -> Z"},
      {"self", {makePlugin({"self", {"self"}})}, "Plugin dependency cycle detected: self"},
      {"missing", {makePlugin({"a", {"nowhere"}})}, "Plugin 'a' requires missing plugin 'nowhere'"},
      {"duplicate before missing",
       {makePlugin({"a", {"nowhere"}}), makePlugin({"held"})},
       "Plugin 'held' is already registered"},
      {"twice in the list", {makePlugin({"a"}), makePlugin({"a"})}, "Plugin 'a' is already registered"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto error = errorAs<KernelCoreError>(startError(row.plugins));
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), row.description);
    EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::stopped);
    EXPECT_EQ(kernel.pluginCount(), 1u);
  }
}

TEST_F(SyncLifecycleTest, StartBootsEverythingBeforeReadyAndSkipsDisabledPlugins) {
  kernel.setStateStore(store);
  store->values["off"] = false;
  kernel.start({makePlugin({"a"}), makePlugin({"never", {}, 200, PluginEnablePolicy::disabled}), makePlugin({"off"}),
                makePlugin({"b", {"a"}})});
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::running);
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"register:a", "boot:a", "register:off", "register:b", "boot:b",
                                                        "ready:a", "ready:b"}));
  EXPECT_FALSE(kernel.hasPlugin("never"));
  EXPECT_EQ(kernel.pluginStartOrder(), (std::vector<std::string>{"a", "b"}));

  journal->entries.clear();
  kernel.stop();
  EXPECT_EQ(journal->entries,
            (std::vector<std::string>{"shutdown:b", "shutdown:a", "unregister:off", "unregister:b", "unregister:a"}));
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::stopped);
  EXPECT_EQ(kernel.pluginCount(), 0u);
  EXPECT_TRUE(kernel.pluginEnabledStates().empty());
}

TEST_F(SyncLifecycleTest, NothingLeftToStartStillRuns) {
  kernel.start({makePlugin({"never", {}, 200, PluginEnablePolicy::disabled})});
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::running);
  EXPECT_EQ(kernel.pluginCount(), 0u);
  EXPECT_TRUE(journal->entries.empty());
}

TEST_F(SyncLifecycleTest, FailedBootUndoesTheWholeStart) {
  auto third = makePlugin({"c", {}, 3});
  third->onBootHook = [](KernelCoreContainer& k) {
    k.registerProvider<MarkerProviding>(std::make_shared<Marker>());
    throw TestError("disk full");
  };
  const auto error = startError({makePlugin({"a", {}, 1}), makePlugin({"b", {}, 2}), third, makePlugin({"d", {}, 4})});

  const auto kernelError = errorAs<KernelCoreError>(error);
  ASSERT_TRUE(kernelError);
  EXPECT_STREQ(kernelError->what(), "Plugin 'c' failed during boot: disk full");
  EXPECT_TRUE(errorAs<TestError>(kernelError->underlying()));
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"register:a", "boot:a", "register:b", "boot:b", "register:c",
                                                        "boot:c", "shutdown:c", "shutdown:b", "shutdown:a",
                                                        "unregister:a", "unregister:b", "unregister:c"}));
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::failed);
  EXPECT_EQ(kernel.pluginCount(), 0u);
  EXPECT_TRUE(kernel.pluginStartOrder().empty());
  EXPECT_FALSE(kernel.hasProvider<MarkerProviding>());
  EXPECT_EQ(kernel.activePluginID(), std::nullopt);
  EXPECT_EQ(kernel.activePluginLifecyclePhase(), std::nullopt);

  // Only a stop leaves failed.
  EXPECT_EQ(errorAs<KernelCoreError>(startError({makePlugin({"x"})}))->kind(),
            KernelCoreError::Kind::invalidLifecycleOperation);
  kernel.stop();
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::stopped);
}

TEST_F(SyncLifecycleTest, LifecycleErrorsAndCancellationPassUnwrapped) {
  struct Row {
    const char* name;
    std::exception_ptr thrown;
  };
  const Row rows[] = {
      {"already wrapped", std::make_exception_ptr(KernelCoreError::pluginLifecycleFailed(
                              "elsewhere", "boot", std::make_exception_ptr(TestError("inner"))))},
      {"cancellation", std::make_exception_ptr(platform::async::CancellationError())},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KernelCoreContainer fresh;
    auto plugin = makePlugin({"p"});
    plugin->onReadyHook = [thrown = row.thrown](KernelCoreContainer&) { std::rethrow_exception(thrown); };
    const auto error = captureError([&] { fresh.start({plugin}); });
    EXPECT_EQ(error, row.thrown);
  }
  // Any other kernel error is wrapped with the phase.
  auto plugin = makePlugin({"p"});
  plugin->onReadyHook = [](KernelCoreContainer& k) { k.requireProvider<MarkerProviding>(); };
  const auto error = errorAs<KernelCoreError>(startError({plugin}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), KernelCoreError::Kind::pluginLifecycleFailed);
  EXPECT_EQ(error->phase(), "ready");
}

TEST_F(SyncLifecycleTest, FailedStartIntoARunningKernelRemovesOnlyItsOwnPlugins) {
  kernel.start({makePlugin({"old"})});
  auto failing = makePlugin({"new", {"old"}});
  failing->onBootHook = [](KernelCoreContainer&) { throw TestError("no"); };
  EXPECT_TRUE(startError({failing}));
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::running);
  EXPECT_EQ(kernel.pluginStartOrder(), std::vector<std::string>{"old"});
  EXPECT_FALSE(kernel.hasPlugin("new"));
}

TEST_F(SyncLifecycleTest, FailedRegistrationIsRethrownUnwrappedAfterTheUndo) {
  auto failing = makePlugin({"b"});
  failing->onRegisterHook = [](KernelCoreContainer&) { throw TestError("register"); };
  const auto error = startError({makePlugin({"a"}), failing});
  EXPECT_TRUE(errorAs<TestError>(error));
  EXPECT_EQ(journal->entries,
            (std::vector<std::string>{"register:a", "boot:a", "register:b", "shutdown:a", "unregister:a"}));
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::failed);
}

TEST_F(SyncLifecycleTest, RollbackRemovesEveryIdOfTheStartItselfDidNotRegister) {
  auto a = makePlugin({"a", {}, 1});
  a->onRegisterHook = [this](KernelCoreContainer& k) { k.registerPlugin(makePlugin({"b"})); };
  const auto error = errorAs<KernelCoreError>(startError({a, makePlugin({"b", {}, 2})}));
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->what(), "Plugin 'b' is already registered");
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"register:a", "register:b", "boot:a", "shutdown:a",
                                                        "unregister:a", "unregister:b"}));
  EXPECT_EQ(kernel.pluginCount(), 0u);
}

TEST_F(SyncLifecycleTest, RollbackShutsDownRegisteredButDisabledPlugins) {
  kernel.setStateStore(store);
  store->values["off"] = false;
  auto failing = makePlugin({"z", {}, 300});
  failing->onReadyHook = [](KernelCoreContainer&) { throw TestError("ready"); };
  EXPECT_TRUE(startError({makePlugin({"off"}), failing}));
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"register:off", "register:z", "boot:z", "ready:z", "shutdown:z",
                                                        "shutdown:off", "unregister:off", "unregister:z"}));
}

TEST_F(SyncLifecycleTest, AsynchronousPluginsAreRefused) {
  auto asyncPlugin = makeAsyncPlugin({"async", {}, 200, PluginEnablePolicy::disabled});
  const auto error = errorAs<KernelCoreError>(startError({makePlugin({"a"}), asyncPlugin}));
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->what(), "Plugin 'async' requires the asynchronous kernel lifecycle");
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::stopped);

  kernel.start({makePlugin({"a"})});
  kernel.registerPlugin(makeAsyncPlugin({"late"}));
  EXPECT_EQ(errorAs<KernelCoreError>(captureError([&] { kernel.stop(); }))->kind(),
            KernelCoreError::Kind::asyncLifecycleRequired);
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::running);
  EXPECT_EQ(kernel.pluginCount(), 2u);
}

TEST_F(SyncLifecycleTest, StopRemovesEverythingThenThrowsTheFirstCallbackError) {
  auto first = makePlugin({"first", {}, 1});
  auto second = makePlugin({"second", {}, 2});
  first->onShutdownHook = [](KernelCoreContainer&) { throw TestError("first"); };
  second->onShutdownHook = [](KernelCoreContainer&) { throw TestError("second"); };
  second->onUnregisterHook = [](KernelCoreContainer&) { throw TestError("unregister"); };
  kernel.start({first, second});
  const auto error = errorAs<TestError>(captureError([&] { kernel.stop(); }));
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->what(), "second");
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::stopped);
  EXPECT_EQ(kernel.pluginCount(), 0u);
}

TEST_F(SyncLifecycleTest, StopOnAStoppedKernelDoesNothing) {
  kernel.registerPlugin(makePlugin({"direct"}));
  kernel.stop();
  EXPECT_TRUE(kernel.hasPlugin("direct"));
  EXPECT_EQ(journal->entries, std::vector<std::string>{"register:direct"});
}

TEST_F(SyncLifecycleTest, CallbacksCannotReenterTheLifecycle) {
  auto plugin = makePlugin({"p"});
  std::exception_ptr startInside, stopInside, unloadInside;
  plugin->onBootHook = [&](KernelCoreContainer& k) {
    startInside = captureError([&] { k.start({}); });
    stopInside = captureError([&] { k.stop(); });
    unloadInside = captureError([&] { k.unloadPlugin("p"); });
  };
  kernel.start({plugin});
  for (const auto& error : {startInside, stopInside, unloadInside}) {
    const auto kernelError = errorAs<KernelCoreError>(error);
    ASSERT_TRUE(kernelError);
    EXPECT_EQ(kernelError->state(), KernelLifecycleState::starting);
  }
  EXPECT_STREQ(errorAs<KernelCoreError>(stopInside)->what(), "Cannot stop while kernel is starting");
}

}  // namespace
}  // namespace kivo::kernel_core
