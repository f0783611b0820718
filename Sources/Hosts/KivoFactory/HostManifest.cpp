/*
 * Runs the manifest's plugin builder afresh on each call, treats a missing builder as an empty
 * list, and filters in place, which keeps the order.
 */
#include "KivoFactory/HostManifest.hpp"

#include <algorithm>

#include "KernelCore/SuperPlugin.hpp"

namespace kivo::kivo_factory {

HostManifest::PluginList HostManifest::filteredPlugins() const {
  PluginList plugins = makePlugins ? makePlugins() : PluginList{};
  if (pluginFilter) {
    std::erase_if(plugins, [this](const auto& plugin) { return !pluginFilter(*plugin); });
  }
  return plugins;
}

}  // namespace kivo::kivo_factory
