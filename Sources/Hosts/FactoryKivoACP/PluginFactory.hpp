#pragma once

#include <memory>
#include <vector>

#include "KernelCore/SuperPlugin.hpp"

namespace kivo::factory_kivo_acp {

using PluginList = std::vector<std::shared_ptr<kernel_core::SuperPlugin>>;

// A host's plugin list.
class PluginFactory {
 public:
  virtual ~PluginFactory() = default;
  // A fresh list of new plugin objects on every call, in the order handed to the kernel.
  virtual PluginList makePlugins() const = 0;
};

// The agent server's plugins: the storage plugin first when it can be made, then the fixed list.
class ACPPluginFactory final : public PluginFactory {
 public:
  PluginList makePlugins() const override;
};

}  // namespace kivo::factory_kivo_acp
