/*
 * Turns catalogue rows into kernel plugins and, at boot, each row into registered providers.
 * onBoot first needs the LLM manager, then makes one API service, finds the user-models directory,
 * loads the host overrides, builds the providers and finally registers them. The service is shared
 * by all providers of the row, so they also share its retry settings and its sleeper.
 */
#include "PluginLLMProviders/CloudProviderPlugin.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KitLLM/Provider/LLMNetworkProviding.hpp"
#include "KitUserModels/UserModelEditableProvider.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginLLMProviders/CloudProvider.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_llm_providers {

// Keeps a reference to the record, which must therefore outlive the plugin. id_ is declared before
// logger_ and so is ready when the logger takes it.
CloudProviderPlugin::CloudProviderPlugin(const CloudProviderPluginRecord& record)
    : record_(record), id_(record.pluginID()), logger_(id_, std::string(record.name)) {}

std::vector<std::shared_ptr<kernel_core::SuperPlugin>> CloudProviderPlugin::makeAll() {
  std::vector<std::shared_ptr<kernel_core::SuperPlugin>> plugins;
  // The loop variable must be a reference: the plugin stores the address of the record, and a
  // per-iteration copy would be gone after each turn.
  for (const auto& record : cloudProviderCatalogue()) plugins.push_back(std::make_shared<CloudProviderPlugin>(record));
  return plugins;
}

kernel_core::PluginMetadata CloudProviderPlugin::metadata() const {
  return kernel_core::PluginMetadata(id_, std::string(record_.pluginName), std::string(record_.pluginDescription),
                                     "1.0.0", kernel_core::PluginCategory::llm, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::alwaysOn, {});
}

std::string CloudProviderPlugin::t() const {
  if (!record_.emoji) return "";
  return logging_kit::makeLogPrefix(*record_.emoji, std::string(record_.name) + "ProviderPlugin");
}

double CloudProviderPlugin::retryDelaySeconds(double requested) {
  // NaN needs its own test, because every comparison with it is false and std::min would hand it
  // back. Examples: -1 gives 0, 4 gives 4, 300 gives 60.
  if (std::isnan(requested) || requested <= 0) return 0;
  return std::min(requested, maximumRetryDelaySeconds);
}

kit_llm::VendorAPIService::Sleeper CloudProviderPlugin::retrySleeper() {
  return
      [sleep = kit_llm::VendorAPIService::taskSleeper()](double seconds) { return sleep(retryDelaySeconds(seconds)); };
}

std::shared_ptr<kit_llm::VendorAPIService> CloudProviderPlugin::makeAPIService(
    kernel_core::KernelCoreContainer& kernel) {
  // Asked without a resolve miss: nothing in the system registers a network service, and a miss
  // would put one kernel error line per plugin on every start.
  std::shared_ptr<kit_llm::LLMNetworkProviding> network;
  if (kernel.hasProvider<kit_llm::LLMNetworkProviding>())
    network = kernel.resolveProvider<kit_llm::LLMNetworkProviding>();
  // network may still be null here; the service is made either way.
  return std::make_shared<kit_llm::VendorAPIService>(std::nullopt, std::move(network), 3, 1.0, retrySleeper());
}

void CloudProviderPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  auto manager = kernel.resolveProvider<provider_llm_manager::LLMManaging>();
  if (!manager) {
    if (record_.emoji) {
      logger_.error(platform::log::pub(t()), "Failed to resolve LLMProviderManagerProviding from kernel",
                    " ➡️ manager is nil");
    } else {
      logger_.error("Failed to resolve LLMProviderManagerProviding from kernel (manager is nil)");
    }
    return;
  }
  auto service = makeAPIService(kernel);

  const bool hasEditableModels =
      std::any_of(record_.providers.begin(), record_.providers.end(),
                  [](const CloudProviderRecord& provider) { return provider.userEditableModels; });
  // Stays empty when no storage service answers, and is passed on to the editable providers even
  // then.
  std::optional<std::filesystem::path> directory;
  if (hasEditableModels) {
    if (auto storage = kernel.resolveProvider<provider_storage::StorageProviding>())
      directory = storage->directory(id_);
  }

  // Read once per boot, so a change to the file takes effect at the next one.
  const auto hosts = ProviderHostSettings::load(ProviderHostSettings::defaultFile(), record_.providers, logger_, t());
  std::vector<std::shared_ptr<kit_llm::VendorLLMProvider>> providers;
  for (const auto& record : record_.providers) {
    auto provider = makeCloudProvider(record, hosts.apiHost(record), service);
    // The cast yields null for a provider with fixed models, which has no directory to configure.
    if (auto editable = std::dynamic_pointer_cast<kit_user_models::UserModelEditableProvider>(provider)) {
      editable->configureUserModelsDirectory(directory);
    }
    providers.push_back(std::move(provider));
  }
  // A separate loop, so that an exception while building a provider leaves none of the row
  // registered.
  for (auto& provider : providers) {
    try {
      manager->registerProvider(provider);
    } catch (...) {
      // A refused registration leaves the other providers to register.
    }
  }
}

}  // namespace kivo::plugin_llm_providers
