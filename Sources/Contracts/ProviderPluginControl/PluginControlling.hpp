#pragma once

#include <optional>
#include <string>

#include "Platform/Async/Task.hpp"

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

}  // namespace kivo::provider_plugin_control
