/*
 * Declares a plugin switch that can outlive its kernel or be pointed at another one, reporting
 * failures as false plus a text.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ProviderPluginControl/PluginControlling.hpp"

namespace kivo::kernel_core {
// A declaration is enough for a weak_ptr member, which keeps the kernel's header out of every
// includer.
class KernelCoreContainer;
}

namespace kivo::provider_plugin_control {

// Forwards to the kernel's run-time enabling and disabling; holds the kernel weakly.
class DefaultPluginControlling final : public PluginControlling {
 public:
  static constexpr const char* kernelNotAttachedText = "Kernel is not attached";

  explicit DefaultPluginControlling(std::weak_ptr<kernel_core::KernelCoreContainer> kernel);
  // Takes effect for later calls; a change already under way finishes on the kernel it locked.
  void attach(std::weak_ptr<kernel_core::KernelCoreContainer> kernel) { kernel_ = std::move(kernel); }

  std::optional<std::string> lastErrorDescription() const override { return lastErrorDescription_; }
  platform::async::Task<bool> enable(std::string pluginID) override;
  platform::async::Task<bool> disable(std::string pluginID) override;
  bool isPluginEnabled(const std::string& pluginID) const override;

 private:
  platform::async::Task<bool> change(std::string pluginID, bool enable);

  // Empty before the first failure and after each success.
  std::optional<std::string> lastErrorDescription_;
  std::weak_ptr<kernel_core::KernelCoreContainer> kernel_;
};

}  // namespace kivo::provider_plugin_control
