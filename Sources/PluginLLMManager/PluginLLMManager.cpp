#include "PluginLLMManager/PluginLLMManager.hpp"

#include "KernelCore/KernelCoreContainer.hpp"
#include "PluginLLMManager/CustomLLMManager.hpp"
#include "PluginLLMManager/LLMManagerCapability.hpp"

namespace kivo::plugin_llm_manager {

using provider_llm_manager::LLMManaging;

kernel_core::PluginMetadata PluginLLMManager::pluginMetadata() {
  return kernel_core::PluginMetadata(pluginID, "Plugin LLM Manager", "", "1.0.0", kernel_core::PluginCategory::core,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void PluginLLMManager::onBoot(kernel_core::KernelCoreContainer& kernel) {
  manager_ = std::make_shared<CustomLLMManager>();
  capability_ = std::make_shared<LLMManagerCapabilityAdapter>(std::static_pointer_cast<LLMManaging>(manager_));
  kernel.unregisterProvider<LLMManaging>();
  kernel.registerProvider<LLMManaging>(manager_);
}

void PluginLLMManager::onShutdown(kernel_core::KernelCoreContainer&) {
  manager_.reset();
  capability_.reset();
}

}  // namespace kivo::plugin_llm_manager
