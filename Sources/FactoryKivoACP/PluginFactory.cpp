#include "FactoryKivoACP/PluginFactory.hpp"

#include "PluginStorage/StorageSuperPlugin.hpp"

namespace kivo::factory_kivo_acp {

PluginList ACPPluginFactory::makePlugins() const {
  PluginList plugins;
  if (auto storage = plugin_storage::StorageSuperPlugin::makeIfAvailable()) plugins.push_back(std::move(storage));
  return plugins;
}

}  // namespace kivo::factory_kivo_acp
