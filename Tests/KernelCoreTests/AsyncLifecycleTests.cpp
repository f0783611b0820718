#include <chrono>

#include "AsyncKernelTest.hpp"
#include "Platform/Async/Sleep.hpp"

namespace kivo::kernel_core {
namespace {

using namespace std::chrono_literals;
using namespace test;

constexpr KernelLifecycleTimeout kStandard{};

using AsyncLifecycleTest = AsyncKernelTest;

TEST_F(AsyncLifecycleTest, BootOfOnePluginCompletesBeforeTheNextRegistersAndAllBootBeforeReady) {
  Gate gate;
  auto slow = makeAsyncPlugin({"a", {}, 1});
  slow->onBootAsyncHook = [&](KernelCoreContainer&) -> Task<void> { co_await gate.wait(); };
  auto handle = launch(kernel.startPluginsAsync({slow, makePlugin({"b", {"a"}, 0})}, kStandard));

  EXPECT_EQ(journal->entries, (std::vector<std::string>{"register:a", "bootAsync:a"}));
  EXPECT_FALSE(kernel.hasPlugin("b"));
  EXPECT_EQ(kernel.activePluginID(), "a");
  EXPECT_EQ(kernel.activePluginLifecyclePhase(), KernelPluginLifecyclePhase::boot);

  // Meanwhile every other lifecycle request is refused.
  for (auto* operation : {"start", "stop", "enable", "disable", "unload"}) {
    SCOPED_TRACE(operation);
    const std::string name = operation;
    Task<void> request = name == "start"     ? kernel.startPluginsAsync({}, kStandard)
                         : name == "stop"    ? kernel.stopPluginsAsync(kStandard)
                         : name == "enable"  ? kernel.enablePlugin("a")
                         : name == "disable" ? kernel.disablePlugin("a")
                                             : kernel.unloadPluginAsync("a");
    const auto error = errorAs<KernelCoreError>(run(std::move(request)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->state(), KernelLifecycleState::starting);
  }

  gate.open();
  main.runUntilIdle();
  EXPECT_EQ(outcome(handle), nullptr);
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"register:a", "bootAsync:a", "register:b", "boot:b",
                                                        "readyAsync:a", "ready:a", "ready:b"}));
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::running);
  EXPECT_EQ(kernel.activePluginID(), std::nullopt);
  EXPECT_EQ(kernel.activePluginLifecyclePhase(), std::nullopt);
}

TEST_F(AsyncLifecycleTest, RefusalTextsNameTheAsynchronousOperations) {
  auto slow = makeAsyncPlugin({"a"});
  Gate gate;
  slow->onBootAsyncHook = [&](KernelCoreContainer&) -> Task<void> { co_await gate.wait(); };
  auto handle = launch(kernel.startPluginsAsync({slow}, std::nullopt));
  EXPECT_EQ(describe(run(kernel.startPluginsAsync({}, std::nullopt))),
            "Cannot start plugins asynchronously while kernel is starting");
  EXPECT_EQ(describe(run(kernel.stopPluginsAsync(std::nullopt))),
            "Cannot stop plugins asynchronously while kernel is starting");
  gate.open();
  main.runUntilIdle();
  EXPECT_EQ(outcome(handle), nullptr);
}

TEST_F(AsyncLifecycleTest, OverrunningBootIsStillAwaitedAndFailsAsTimeout) {
  Gate gate;
  bool cancelledWhenReturning = false;
  auto slow = makeAsyncPlugin({"a"});
  slow->onBootAsyncHook = [&](KernelCoreContainer&) -> Task<void> {
    co_await gate.wait();  // ignores the cancellation request
    cancelledWhenReturning = platform::async::isCancelled();
  };
  auto handle = launch(kernel.startPluginsAsync({slow}, kStandard));

  main.advance(30s);
  EXPECT_FALSE(handle.isFinished());  // the overrunning callback holds the start
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::starting);

  gate.open();
  main.runUntilIdle();
  EXPECT_TRUE(cancelledWhenReturning);
  const auto error = errorAs<KernelCoreError>(outcome(handle));
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->what(), "Plugin 'a' failed during boot: Plugin 'a' exceeded the boot lifecycle timeout");
  const auto timeout = errorAs<KernelCoreError>(error->underlying());
  ASSERT_TRUE(timeout);
  EXPECT_EQ(timeout->kind(), KernelCoreError::Kind::lifecycleTimeout);
  EXPECT_EQ(timeout->phase(), "boot");
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::failed);
  EXPECT_EQ(kernel.pluginCount(), 0u);
  EXPECT_EQ(journal->entries.back(), "unregister:a");
}

TEST_F(AsyncLifecycleTest, CancelledSleepPastTheReadyTimeoutIsReportedAsTimeout) {
  auto slow = makeAsyncPlugin({"a"});
  slow->onReadyAsyncHook = [](KernelCoreContainer&) -> Task<void> { co_await platform::async::sleepFor(1h); };
  KernelLifecycleTimeout timeouts;
  timeouts.ready = 5s;
  auto handle = launch(kernel.startPluginsAsync({slow}, timeouts));
  main.advance(5s);
  EXPECT_EQ(describe(outcome(handle)),
            "Plugin 'a' failed during ready: Plugin 'a' exceeded the ready lifecycle timeout");
}

TEST_F(AsyncLifecycleTest, EveryCallbackGetsTheFullDurationOfItsPhase) {
  auto first = makeAsyncPlugin({"a", {}, 1});
  auto second = makeAsyncPlugin({"b", {}, 2});
  for (auto& plugin : {first, second}) {
    plugin->onBootAsyncHook = [](KernelCoreContainer&) -> Task<void> { co_await platform::async::sleepFor(20s); };
  }
  auto handle = launch(kernel.startPluginsAsync({first, second}, kStandard));
  main.advance(40s);
  EXPECT_EQ(outcome(handle), nullptr);
  EXPECT_EQ(kernel.pluginStartOrder(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(AsyncLifecycleTest, AbsentTimeoutsCreateNoTimerAndNeverExpire) {
  Gate gate;
  auto slow = makeAsyncPlugin({"a"});
  slow->onBootAsyncHook = [&](KernelCoreContainer&) -> Task<void> { co_await gate.wait(); };
  auto handle = launch(kernel.startPluginsAsync({slow}, std::nullopt));
  EXPECT_EQ(main.executor().pendingTimerCount(), 0u);
  main.advance(24h);
  EXPECT_FALSE(handle.isFinished());
  gate.open();
  main.runUntilIdle();
  EXPECT_EQ(outcome(handle), nullptr);

  // With time-outs the same wait runs beside one timer.
  Gate second;
  auto timed = makeAsyncPlugin({"b"});
  timed->onBootAsyncHook = [&](KernelCoreContainer&) -> Task<void> { co_await second.wait(); };
  auto timedHandle = launch(kernel.startPluginsAsync({timed}, kStandard));
  EXPECT_EQ(main.executor().pendingTimerCount(), 1u);
  second.open();
  main.runUntilIdle();
  EXPECT_EQ(outcome(timedHandle), nullptr);
  EXPECT_EQ(main.executor().pendingTimerCount(), 0u);
}

TEST_F(AsyncLifecycleTest, RollbackReachesEveryRegisteredPluginAndKeepsTheStartError) {
  kernel.setStateStore(store);
  store->values["off"] = false;
  Gate shutdownGate;
  auto booted = makeAsyncPlugin({"booted", {}, 1});
  booted->onShutdownAsyncHook = [&](KernelCoreContainer&) -> Task<void> { co_await shutdownGate.wait(); };
  auto failing = makePlugin({"failing", {}, 3});
  failing->onBootHook = [](KernelCoreContainer&) { throw TestError("broken"); };
  auto handle = launch(kernel.startPluginsAsync({booted, makePlugin({"off", {}, 2}), failing}, kStandard));

  main.advance(15s);  // the rollback shutdown overruns; it is still awaited, its time-out dropped
  EXPECT_FALSE(handle.isFinished());
  shutdownGate.open();
  main.runUntilIdle();
  EXPECT_EQ(describe(outcome(handle)), "Plugin 'failing' failed during boot: broken");
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"register:booted", "bootAsync:booted", "boot:booted",
                                                        "register:off", "register:failing", "boot:failing",
                                                        "shutdown:failing", "shutdown:off", "shutdownAsync:booted",
                                                        "unregister:booted", "unregister:off", "unregister:failing"}));
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::failed);
  EXPECT_TRUE(kernel.pluginEnabledStates().empty());
}

TEST_F(AsyncLifecycleTest, FailedStartIntoARunningKernelReturnsToRunning) {
  EXPECT_EQ(run(kernel.startPluginsAsync({makePlugin({"old"})}, kStandard)), nullptr);
  auto failing = makeAsyncPlugin({"new"});
  failing->onReadyAsyncHook = [](KernelCoreContainer&) -> Task<void> {
    throw TestError("ready");
    co_return;
  };
  EXPECT_TRUE(run(kernel.startPluginsAsync({failing}, kStandard)));
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::running);
  EXPECT_EQ(kernel.pluginStartOrder(), std::vector<std::string>{"old"});
}

TEST_F(AsyncLifecycleTest, DisabledPoliciesLeaveNoTraceAndAnEmptyStartRuns) {
  EXPECT_EQ(
      run(kernel.startPluginsAsync({makeAsyncPlugin({"never", {}, 200, PluginEnablePolicy::disabled})}, kStandard)),
      nullptr);
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::running);
  EXPECT_EQ(kernel.pluginCount(), 0u);
  EXPECT_TRUE(journal->entries.empty());
}

TEST_F(AsyncLifecycleTest, CancellingTheCallerCancelsTheCallbackAndPassesTheCancellationOn) {
  auto slow = makeAsyncPlugin({"a"});
  slow->onBootAsyncHook = [](KernelCoreContainer&) -> Task<void> { co_await platform::async::sleepFor(10s); };
  auto handle = launch(kernel.startPluginsAsync({slow}, kStandard));
  handle.cancel();
  main.runUntilIdle();
  EXPECT_TRUE(platform::async::isCancellationError(outcome(handle)));
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::failed);
  EXPECT_EQ(journal->entries,
            (std::vector<std::string>{"register:a", "bootAsync:a", "shutdownAsync:a", "shutdown:a", "unregister:a"}));
}

TEST_F(AsyncLifecycleTest, StopShutsDownInReverseTimedAndThrowsTheFirstError) {
  kernel.setStateStore(store);
  store->values["idle"] = false;
  Gate gate;
  auto first = makeAsyncPlugin({"first", {}, 1});
  first->onShutdownAsyncHook = [](KernelCoreContainer&) -> Task<void> {
    throw TestError("first");
    co_return;
  };
  auto last = makeAsyncPlugin({"last", {}, 2});
  last->onShutdownAsyncHook = [&](KernelCoreContainer&) -> Task<void> { co_await gate.wait(); };
  EXPECT_EQ(run(kernel.startPluginsAsync({first, last, makePlugin({"idle"})}, kStandard)), nullptr);
  journal->entries.clear();

  auto handle = launch(kernel.stopPluginsAsync(kStandard));
  main.advance(15s);
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::stopping);
  gate.open();
  main.runUntilIdle();
  EXPECT_EQ(describe(outcome(handle)), "Plugin 'last' exceeded the shutdown lifecycle timeout");
  EXPECT_EQ(journal->entries, (std::vector<std::string>{"shutdownAsync:last", "shutdownAsync:first", "unregister:idle",
                                                        "unregister:last", "unregister:first"}));
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::stopped);
  EXPECT_EQ(kernel.pluginCount(), 0u);
  EXPECT_TRUE(kernel.pluginStartOrder().empty());

  EXPECT_EQ(run(kernel.stopPluginsAsync(kStandard)), nullptr);  // stopped: nothing to do
}

TEST_F(AsyncLifecycleTest, StopEmptiesAFailedKernel) {
  auto failing = makePlugin({"f"});
  failing->onBootHook = [](KernelCoreContainer&) { throw TestError("no"); };
  kernel.registerPlugin(makePlugin({"direct"}));
  EXPECT_TRUE(run(kernel.startPluginsAsync({failing}, kStandard)));
  ASSERT_EQ(kernel.lifecycleState(), KernelLifecycleState::failed);
  EXPECT_EQ(run(kernel.stopPluginsAsync(std::nullopt)), nullptr);
  EXPECT_EQ(kernel.lifecycleState(), KernelLifecycleState::stopped);
  EXPECT_EQ(kernel.pluginCount(), 0u);
}

}  // namespace
}  // namespace kivo::kernel_core
