#pragma once

#include "KernelCore/SuperPlugin.hpp"

namespace kivo::kernel_core {

// A plugin whose boot, ready and shutdown work is asynchronous. The asynchronous kernel lifecycle
// calls these (each bounded by its time-out) instead of onBoot, onReady and onShutdown; the
// synchronous start and stop refuse such a plugin. The defaults call the synchronous callback and
// pass its failure on.
class AsyncSuperPlugin : public SuperPlugin {
 public:
  virtual platform::async::Task<void> onBootAsync(KernelCoreContainer& kernel);
  virtual platform::async::Task<void> onReadyAsync(KernelCoreContainer& kernel);
  virtual platform::async::Task<void> onShutdownAsync(KernelCoreContainer& kernel);
};

}  // namespace kivo::kernel_core
