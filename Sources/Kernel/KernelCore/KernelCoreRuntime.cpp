// Enabling and disabling single plugins while the kernel runs. These callbacks are never timed and
// the lifecycle state does not change.

#include <algorithm>
#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::kernel_core {

using platform::async::Task;

Task<void> KernelCoreContainer::enablePlugin(std::string id) {
  platform::async::assertMainActor("KernelCoreContainer::enablePlugin");
  if (lifecycleState_ != KernelLifecycleState::running) {
    throw KernelCoreError::invalidLifecycleOperation("enable plugin", lifecycleState_);
  }
  auto plugin = this->plugin(id);
  if (!plugin) throw KernelCoreError::pluginNotFound(id);
  if (isPluginEnabled(id)) co_return;
  for (const auto& dependency : plugin->dependencies()) {
    if (!isPluginEnabled(dependency)) throw KernelCoreError::pluginDependencyDisabled(id, dependency);
  }

  activePluginID_ = id;
  std::exception_ptr failure;

  if (isInStartOrder(id)) {
    // Booted before and disabled since: it only resumes.
    try {
      co_await plugin->onStart(*this);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) cancelContributions(id);
  } else {
    activePluginLifecyclePhase_ = KernelPluginLifecyclePhase::boot;
    try {
      co_await callPhase(plugin, PluginCallback::boot);
      activePluginLifecyclePhase_.reset();
      co_await callPhase(plugin, PluginCallback::ready);
    } catch (...) {
      failure = std::current_exception();
    }
    activePluginLifecyclePhase_.reset();
    if (failure) {
      try {
        co_await callPhase(plugin, PluginCallback::shutdown);
      } catch (...) {
        // The boot or ready error is what the caller gets.
      }
      cancelContributions(id);
      removeProviders(id);
    } else {
      pluginStartOrder_.push_back(id);
    }
  }

  if (!failure) {
    pluginEnabledStates_[id] = true;
    persistEnabledState(true, id);
  }
  activePluginID_.reset();
  activePluginLifecyclePhase_.reset();
  if (failure) std::rethrow_exception(failure);
}

Task<void> KernelCoreContainer::disablePlugin(std::string id) {
  platform::async::assertMainActor("KernelCoreContainer::disablePlugin");
  if (lifecycleState_ != KernelLifecycleState::running) {
    throw KernelCoreError::invalidLifecycleOperation("disable plugin", lifecycleState_);
  }
  auto plugin = this->plugin(id);
  if (!plugin) throw KernelCoreError::pluginNotFound(id);
  if (!isPluginEnabled(id)) co_return;
  const auto policy = plugin->metadata().policy;
  if (policy == PluginEnablePolicy::required || policy == PluginEnablePolicy::alwaysOn ||
      policy == PluginEnablePolicy::disabled) {
    throw KernelCoreError::pluginRequired(id);
  }
  checkNoDependents(id, "disable plugin", /*enabledOnly=*/true);

  activePluginID_ = id;
  std::exception_ptr failure;
  try {
    co_await plugin->onStop(*this);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // Services stay registered and the id stays in the start order, so a stop still shuts it down.
    cancelContributions(id);
    pluginEnabledStates_[id] = false;
    persistEnabledState(false, id);
  }
  activePluginID_.reset();
  activePluginLifecyclePhase_.reset();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kivo::kernel_core
