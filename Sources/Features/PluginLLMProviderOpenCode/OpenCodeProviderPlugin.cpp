/*
 * At boot, resolves the LLM manager from the kernel, builds a Go provider from an API service, a
 * host setting and an optional data directory, and registers it. The manager is the one dependency
 * whose absence ends the boot step early; storage may be missing.
 */
#include "PluginLLMProviderOpenCode/OpenCodeProviderPlugin.hpp"

#include <filesystem>
#include <memory>
#include <optional>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginLLMProviderOpenCode/GoProvider.hpp"
#include "PluginLLMProviders/CloudProviderPlugin.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_llm_provider_open_code {

namespace {

// Built on first use and shared by later calls; the language makes this initialisation happen once
// even across threads.
const platform::log::Logger& logger() {
  static const platform::log::Logger instance(OpenCodeProviderPlugin::pluginID, "OpenCodeProvider");
  return instance;
}

}  // namespace

kernel_core::PluginMetadata OpenCodeProviderPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "OpenCode 供应商", "注册 GoProvider 和 ZenProvider 到 LLM 管理器。",
                                     "1.0.0", kernel_core::PluginCategory::llm, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void OpenCodeProviderPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  auto manager = kernel.resolveProvider<provider_llm_manager::LLMManaging>();
  if (!manager) {
    logger().error(platform::log::pub(t()), "Failed to resolve LLMProviderManagerProviding from kernel",
                   " ➡️ manager is nil");
    return;
  }
  auto service = plugin_llm_providers::CloudProviderPlugin::makeAPIService(kernel);

  std::optional<std::filesystem::path> directory;
  // Without storage the directory stays empty and is passed on that way below.
  if (auto storage = kernel.resolveProvider<provider_storage::StorageProviding>()) directory = storage->directory(id());

  const auto hosts = plugin_llm_providers::ProviderHostSettings::load(
      plugin_llm_providers::ProviderHostSettings::defaultFile(), {std::string(GoProvider::providerID)}, logger(), t());
  auto provider = std::make_shared<GoProvider>(std::move(service),
                                               *hosts.host(GoProvider::providerID, GoProvider::defaultAPIOrigin));
  // Set before registration, so the manager never receives a provider whose model directory is
  // still unset.
  provider->configureUserModelsDirectory(directory);
  try {
    // An exception thrown here ends in the handler below, so it does not leave onBoot and disturb
    // the caller.
    manager->registerProvider(provider);
  } catch (...) {
    // A refused registration leaves the system without this provider.
  }
}

}  // namespace kivo::plugin_llm_provider_open_code
