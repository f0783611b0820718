#include "KernelCore/SuperPlugin.hpp"

#include "KernelCore/AsyncSuperPlugin.hpp"

namespace kivo::kernel_core {

void SuperPlugin::onRegister(KernelCoreContainer&) {}
void SuperPlugin::onBoot(KernelCoreContainer&) {}
void SuperPlugin::onReady(KernelCoreContainer&) {}
void SuperPlugin::onShutdown(KernelCoreContainer&) {}
void SuperPlugin::onUnregister(KernelCoreContainer&) {}

// The defaults are only ever awaited from the main actor, so they have nowhere to hop to.
platform::async::Task<void> SuperPlugin::onStart(KernelCoreContainer&) { co_return; }
platform::async::Task<void> SuperPlugin::onStop(KernelCoreContainer&) { co_return; }

platform::async::Task<void> AsyncSuperPlugin::onBootAsync(KernelCoreContainer& kernel) {
  onBoot(kernel);
  co_return;
}

platform::async::Task<void> AsyncSuperPlugin::onReadyAsync(KernelCoreContainer& kernel) {
  onReady(kernel);
  co_return;
}

platform::async::Task<void> AsyncSuperPlugin::onShutdownAsync(KernelCoreContainer& kernel) {
  onShutdown(kernel);
  co_return;
}

}  // namespace kivo::kernel_core
