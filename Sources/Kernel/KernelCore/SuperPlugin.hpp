#pragma once

#include <string>
#include <vector>

#include "KernelCore/PluginMetadata.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kernel_core {

class KernelCoreContainer;

// What every plugin is. Plugins are objects with identity, held by the kernel as
// std::shared_ptr<SuperPlugin> under their id. Every callback runs on the main actor and receives
// the kernel; services and contributions a callback registers belong to this plugin.
//
// Callbacks the kernel drives:
// - onRegister when the plugin enters the table (also when it ends up disabled),
// - onBoot / onReady when an enabled plugin starts (resolve needed services in onBoot),
// - onShutdown for a started plugin on stop or unload, onUnregister when it leaves the table,
// - onStart / onStop when it is enabled again / disabled while the kernel runs.
class SuperPlugin {
 public:
  virtual ~SuperPlugin() = default;

  virtual std::string id() const = 0;
  // Among plugins whose dependencies allow either order, a lower order starts earlier.
  virtual int order() const { return 200; }
  // Ids of the plugins that must boot before this one.
  virtual std::vector<std::string> dependencies() const { return {}; }
  virtual PluginMetadata metadata() const = 0;

  virtual void onRegister(KernelCoreContainer& kernel);
  virtual void onBoot(KernelCoreContainer& kernel);
  virtual void onReady(KernelCoreContainer& kernel);
  virtual void onShutdown(KernelCoreContainer& kernel);
  virtual void onUnregister(KernelCoreContainer& kernel);
  virtual platform::async::Task<void> onStart(KernelCoreContainer& kernel);
  virtual platform::async::Task<void> onStop(KernelCoreContainer& kernel);
};

}  // namespace kivo::kernel_core
