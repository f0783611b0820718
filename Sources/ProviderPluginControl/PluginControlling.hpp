#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Async/Task.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}

namespace kivo::provider_plugin_control {

// Switches plugins on and off while the kernel runs, without holding the kernel. Main actor only.
class PluginControlling {
 public:
  virtual ~PluginControlling() = default;

  // The failure text of the last finished enable or disable; none after a success.
  virtual std::optional<std::string> lastErrorDescription() const = 0;
  virtual platform::async::Task<bool> enable(std::string pluginID) = 0;
  virtual platform::async::Task<bool> disable(std::string pluginID) = 0;
  virtual bool isPluginEnabled(const std::string& pluginID) const = 0;
};

// Forwards to the kernel's run-time enabling and disabling; holds the kernel weakly.
class DefaultPluginControlling final : public PluginControlling {
 public:
  static constexpr const char* kernelNotAttachedText = "Kernel is not attached";

  explicit DefaultPluginControlling(std::weak_ptr<kernel_core::KernelCoreContainer> kernel);
  void attach(std::weak_ptr<kernel_core::KernelCoreContainer> kernel) { kernel_ = std::move(kernel); }

  std::optional<std::string> lastErrorDescription() const override { return lastErrorDescription_; }
  platform::async::Task<bool> enable(std::string pluginID) override;
  platform::async::Task<bool> disable(std::string pluginID) override;
  bool isPluginEnabled(const std::string& pluginID) const override;

 private:
  platform::async::Task<bool> change(std::string pluginID, bool enable);

  std::optional<std::string> lastErrorDescription_;
  std::weak_ptr<kernel_core::KernelCoreContainer> kernel_;
};

}  // namespace kivo::provider_plugin_control
