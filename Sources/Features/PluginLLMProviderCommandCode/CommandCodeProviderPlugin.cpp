/*
 * Boots one model provider: it resolves the manager and storage from the kernel, builds the
 * provider with its cache and host, registers it and spawns a delayed refresh of its model list.
 * Exceptions from the registration are swallowed, so the refresh is spawned either way. A missing
 * manager ends the boot early, whereas missing storage only leaves the cache without a file.
 */
#include "PluginLLMProviderCommandCode/CommandCodeProviderPlugin.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginLLMProviderCommandCode/CommandCodeLocalStore.hpp"
#include "PluginLLMProviderCommandCode/GoatPlanProvider.hpp"
#include "PluginLLMProviders/CloudProviderPlugin.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_llm_provider_command_code {

namespace {

using platform::log::pub;

const platform::log::Logger& logger() {
  static const platform::log::Logger instance(CommandCodeProviderPlugin::pluginID, "CommandCode");
  return instance;
}

}  // namespace

kernel_core::PluginMetadata CommandCodeProviderPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "CommandCode 供应商", "注册 GoatPlan 供应商到 LLM 管理器。", "1.0.0",
                                     kernel_core::PluginCategory::llm, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::alwaysOn, {});
}

// Takes both pointers by value because the coroutine outlives the onBoot call that spawns it. The
// manager is kept alive for the whole wait; the provider is not.
platform::async::Task<void> CommandCodeProviderPlugin::refreshAtBoot(
    std::weak_ptr<GoatPlanProvider> provider, std::shared_ptr<provider_llm_manager::LLMManaging> manager) {
  co_await platform::async::sleepFor(bootRefreshDelay);
  // From here on the provider is kept alive until the refresh and the notification are done.
  auto held = provider.lock();
  if (!held) co_return;
  bool refreshed = false;
  try {
    platform::async::Task<void> refreshing = held->refreshModels();
    co_await std::move(refreshing);
    refreshed = true;
  } catch (...) {
    logger().debug(pub(t()), "model refresh failed", " ➡️ falling back to cache");
  }
  // Stands outside the try block, so an exception from the manager is not logged as a failed
  // refresh.
  if (refreshed) manager->notifyModelsRefreshed(held->id());
}

void CommandCodeProviderPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  auto manager = kernel.resolveProvider<provider_llm_manager::LLMManaging>();
  if (!manager) {
    logger().error(pub(t()), "Failed to resolve LLMProviderManagerProviding from kernel", " ➡️ manager is nil");
    return;
  }
  auto service = plugin_llm_providers::CloudProviderPlugin::makeAPIService(kernel);
  auto storage = kernel.resolveProvider<provider_storage::StorageProviding>();
  auto cache = std::make_shared<CommandCodeLocalStore>(storage);

  const auto hosts =
      plugin_llm_providers::ProviderHostSettings::load(plugin_llm_providers::ProviderHostSettings::defaultFile(),
                                                       {std::string(GoatPlanProvider::providerID)}, logger(), t());
  auto provider =
      std::make_shared<GoatPlanProvider>(std::move(service), std::move(cache),
                                         *hosts.host(GoatPlanProvider::providerID, GoatPlanProvider::defaultAPIBase));
  // Stays empty without storage. The provider receives it before it is registered, so the manager
  // never gets one that is still unconfigured.
  std::optional<std::filesystem::path> directory;
  if (storage) directory = storage->directory(id());
  provider->configureUserModelsDirectory(directory);
  try {
    manager->registerProvider(provider);
  } catch (...) {
    // A refused registration still refreshes, and the manager still hears of the new list.
  }
  // The provider converts to a weak pointer in this call, so the waiting task does not own it; the
  // manager can be moved because this is its last use.
  platform::async::spawn(refreshAtBoot(provider, std::move(manager)));
}

}  // namespace kivo::plugin_llm_provider_command_code
