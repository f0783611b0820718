/*
 * Turns the kernel's throwing enable and disable calls into a bool answer plus a stored error
 * text. Both go through change, which holds a strong reference to the kernel while it is suspended
 * and writes lastErrorDescription_ just before it returns. With overlapping calls the text
 * therefore belongs to the one that finished last.
 */
#include "ProviderPluginControl/DefaultPluginControlling.hpp"

#include <exception>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/KernelCoreError.hpp"

namespace kivo::provider_plugin_control {

DefaultPluginControlling::DefaultPluginControlling(std::weak_ptr<kernel_core::KernelCoreContainer> kernel)
    : kernel_(std::move(kernel)) {}

platform::async::Task<bool> DefaultPluginControlling::enable(std::string pluginID) {
  co_return co_await change(std::move(pluginID), true);
}

platform::async::Task<bool> DefaultPluginControlling::disable(std::string pluginID) {
  co_return co_await change(std::move(pluginID), false);
}

platform::async::Task<bool> DefaultPluginControlling::change(std::string pluginID, bool enable) {
  auto kernel = kernel_.lock();
  if (!kernel) {
    lastErrorDescription_ = kernelNotAttachedText;
    co_return false;
  }
  std::exception_ptr failure;
  try {
    if (enable) {
      co_await kernel->enablePlugin(pluginID);
    } else {
      co_await kernel->disablePlugin(pluginID);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    lastErrorDescription_ = kernel_core::errorDescription(failure);
    co_return false;
  }
  // A success wipes the text of an earlier failure.
  lastErrorDescription_.reset();
  co_return true;
}

bool DefaultPluginControlling::isPluginEnabled(const std::string& pluginID) const {
  auto kernel = kernel_.lock();
  // Without a kernel the answer is false, and lastErrorDescription_ stays untouched.
  return kernel && kernel->isPluginEnabled(pluginID);
}

}  // namespace kivo::provider_plugin_control
