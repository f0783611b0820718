#pragma once

#include <optional>
#include <string>

namespace kivo::kernel_core {

// The store of enabled-state overrides the kernel reads at registration and writes when a plugin is
// enabled or disabled at run time. Called only by the kernel, on the main actor. Implementations
// report no failure to the kernel: a store that cannot save logs it and keeps the value in memory.
class PluginStatePersisting {
 public:
  virtual ~PluginStatePersisting() = default;

  // The stored enabled flag of the plugin, or none when nothing is stored.
  virtual std::optional<bool> enabledOverride(const std::string& pluginID) = 0;
  // Stores the flag, replacing an earlier value.
  virtual void setEnabledOverride(bool enabled, const std::string& pluginID) = 0;
  // Forgets the stored value; nothing happens when none is stored.
  virtual void removeEnabledOverride(const std::string& pluginID) = 0;
};

}  // namespace kivo::kernel_core
