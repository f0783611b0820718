#pragma once

#include <memory>
#include <vector>

#include "KernelCoreTests/KernelTestSupport.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::plugin_services::test {

using namespace kivo::kernel_core;
using namespace kivo::kernel_core::test;
using platform::async::Task;

// A running kernel on a manual main actor, with plugins made from specs.
struct RunningKernel {
  platform::async::ScopedMainActor main;
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();

  void start(const std::vector<KernelCoreContainer::PluginPtr>& plugins) {
    run([&]() -> Task<void> { co_await kernel->startPluginsAsync(plugins, std::nullopt); });
  }
  template <class F>
  void run(F body) {
    auto handle = platform::async::spawn(std::move(body));
    main.runUntilIdle();
    handle.result();
  }
  template <class T, class F>
  T value(F body) {
    auto handle = platform::async::spawn(std::move(body));
    main.runUntilIdle();
    return handle.result();
  }
  std::shared_ptr<TestPlugin> plugin(PluginSetup setup) {
    return std::make_shared<TestPlugin>(std::move(setup), journal);
  }
};

}  // namespace kivo::plugin_services::test
