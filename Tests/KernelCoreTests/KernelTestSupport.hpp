#pragma once

// Plugins that write what the kernel does to them into a shared journal, a fake enabled-state store
// and a gate that holds an asynchronous callback until the test opens it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KernelCore/AsyncSuperPlugin.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kernel_core::test {

using platform::async::Task;

struct Journal {
  std::vector<std::string> entries;
  void add(std::string entry) { entries.push_back(std::move(entry)); }
};

struct PluginSetup {
  std::string id;
  std::vector<std::string> dependencies = {};
  int order = 200;
  PluginEnablePolicy policy = PluginEnablePolicy::enabledByDefault;
};

using Hook = std::function<void(KernelCoreContainer&)>;
using AsyncHook = std::function<Task<void>(KernelCoreContainer&)>;

// Journal entries read "<callback>:<id>", e.g. "boot:a" or "bootAsync:a".
template <class Base>
class Recording : public Base {
 public:
  Recording(PluginSetup setup, std::shared_ptr<Journal> journal)
      : setup_(std::move(setup)), journal_(std::move(journal)) {}

  std::string id() const override { return setup_.id; }
  int order() const override { return setup_.order; }
  std::vector<std::string> dependencies() const override { return setup_.dependencies; }
  PluginMetadata metadata() const override {
    return PluginMetadata(setup_.id, std::nullopt, "", "1.0.0", PluginCategory::general, PluginStage::stable,
                          setup_.policy, {});
  }

  void onRegister(KernelCoreContainer& kernel) override { record("register", onRegisterHook, kernel); }
  void onBoot(KernelCoreContainer& kernel) override { record("boot", onBootHook, kernel); }
  void onReady(KernelCoreContainer& kernel) override { record("ready", onReadyHook, kernel); }
  void onShutdown(KernelCoreContainer& kernel) override { record("shutdown", onShutdownHook, kernel); }
  void onUnregister(KernelCoreContainer& kernel) override { record("unregister", onUnregisterHook, kernel); }
  Task<void> onStart(KernelCoreContainer& kernel) override { return recordAsync("start", onStartHook, kernel); }
  Task<void> onStop(KernelCoreContainer& kernel) override { return recordAsync("stop", onStopHook, kernel); }

  Hook onRegisterHook, onBootHook, onReadyHook, onShutdownHook, onUnregisterHook;
  AsyncHook onStartHook, onStopHook;

 protected:
  void record(const char* callback, const Hook& hook, KernelCoreContainer& kernel) {
    journal_->add(std::string(callback) + ":" + setup_.id);
    if (hook) hook(kernel);
  }
  Task<void> recordAsync(std::string callback, AsyncHook hook, KernelCoreContainer& kernel) {
    journal_->add(callback + ":" + setup_.id);
    if (hook) co_await hook(kernel);
  }

  PluginSetup setup_;
  std::shared_ptr<Journal> journal_;
};

using TestPlugin = Recording<SuperPlugin>;

// Without an asynchronous hook the default (which calls the synchronous callback) runs.
class TestAsyncPlugin : public Recording<AsyncSuperPlugin> {
 public:
  using Recording::Recording;

  Task<void> onBootAsync(KernelCoreContainer& kernel) override {
    journal_->add("bootAsync:" + setup_.id);
    return onBootAsyncHook ? onBootAsyncHook(kernel) : AsyncSuperPlugin::onBootAsync(kernel);
  }
  Task<void> onReadyAsync(KernelCoreContainer& kernel) override {
    journal_->add("readyAsync:" + setup_.id);
    return onReadyAsyncHook ? onReadyAsyncHook(kernel) : AsyncSuperPlugin::onReadyAsync(kernel);
  }
  Task<void> onShutdownAsync(KernelCoreContainer& kernel) override {
    journal_->add("shutdownAsync:" + setup_.id);
    return onShutdownAsyncHook ? onShutdownAsyncHook(kernel) : AsyncSuperPlugin::onShutdownAsync(kernel);
  }

  AsyncHook onBootAsyncHook, onReadyAsyncHook, onShutdownAsyncHook;
};

// A callback that waits here ignores cancellation until the test opens the gate.
class Gate {
 public:
  Task<void> wait() {
    co_await platform::async::withContinuation<void>(
        [this](platform::async::Continuation<void> continuation) { continuation_.emplace(std::move(continuation)); });
  }
  void open() {
    if (continuation_) continuation_->resume();
  }
  bool isWaiting() const { return continuation_.has_value(); }

 private:
  std::optional<platform::async::Continuation<void>> continuation_;
};

class FakeStateStore : public PluginStatePersisting {
 public:
  std::optional<bool> enabledOverride(const std::string& pluginID) override {
    const auto found = values.find(pluginID);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void setEnabledOverride(bool enabled, const std::string& pluginID) override {
    writes.emplace_back(pluginID, enabled);
    values[pluginID] = enabled;
  }
  void removeEnabledOverride(const std::string& pluginID) override { values.erase(pluginID); }

  std::map<std::string, bool> values;
  std::vector<std::pair<std::string, bool>> writes;
};

struct TestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The error an exception_ptr holds as T, or null.
template <class T>
std::optional<T> errorAs(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const T& typed) {
    return typed;
  } catch (...) {
    return std::nullopt;
  }
}

// A service type for tests that only look at ownership.
struct MarkerProviding {
  virtual ~MarkerProviding() = default;
};
struct Marker : MarkerProviding {};

template <class F>
std::exception_ptr captureError(F&& body) {
  try {
    body();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// A kernel with a journal of plugin callbacks and a fake enabled-state store (not installed).
class KernelFixture {
 protected:
  std::shared_ptr<TestPlugin> makePlugin(PluginSetup setup) {
    return std::make_shared<TestPlugin>(std::move(setup), journal);
  }
  std::shared_ptr<TestAsyncPlugin> makeAsyncPlugin(PluginSetup setup) {
    return std::make_shared<TestAsyncPlugin>(std::move(setup), journal);
  }

  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<FakeStateStore> store = std::make_shared<FakeStateStore>();
  KernelCoreContainer kernel;
};

}  // namespace kivo::kernel_core::test
