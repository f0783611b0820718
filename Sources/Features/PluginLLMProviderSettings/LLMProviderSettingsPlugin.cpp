/*
 * Sets up the provider settings page and the store of user-defined providers, and takes both down
 * at shutdown. onBoot resolves the services, attaches and publishes the store, then wirePage
 * creates download models, the cloud and local page models and the settings entry. The page models
 * reach the download models through a lookup into the plugin's own map. onShutdown releases these
 * in turn and removes the user-defined providers from the manager.
 */
#include "PluginLLMProviderSettings/LLMProviderSettingsPlugin.hpp"

#include <optional>
#include <set>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KitLLM/Provider/LLMNetworkProviding.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsLocalization.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_llm_provider_settings {

using platform::log::pub;
using provider_llm_manager::LLMManaging;
using provider_setting_view::SettingViewProviding;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance(LLMProviderSettingsPlugin::pluginID, "LLMProviderSettings");
  return instance;
}

// Used both to register and to unregister the page, so the two ids cannot drift apart.
std::string entryID() { return std::string(LLMProviderSettingsPlugin::pluginID) + LLMProviderSettingsPlugin::entryIDSuffix; }

}  // namespace

kernel_core::PluginMetadata LLMProviderSettingsPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "LLMProviderSettings 供应商", "", "1.0.0",
                                     kernel_core::PluginCategory::llm, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void LLMProviderSettingsPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  platform::async::assertMainActor("LLMProviderSettingsPlugin::onBoot");
  // Both services are checked before anything is created, so a failed boot leaves no store
  // published and no page registered.
  if (!kernel.hasProvider<LLMManaging>() || !kernel.hasProvider<SettingViewProviding>()) {
    logger().error(pub(t()), "Failed to resolve LLMManaging, SettingViewProviding from kernel");
    return;
  }
  const auto manager = kernel.resolveProvider<LLMManaging>();
  const auto settings = kernel.resolveProvider<SettingViewProviding>();

  // Stays empty without a storage service; the store is then made without a file.
  std::optional<std::filesystem::path> file;
  if (kernel.hasProvider<provider_storage::StorageProviding>()) {
    file = kernel.resolveProvider<provider_storage::StorageProviding>()->directory(pluginID) / storeFileName;
  }
  auto store = std::make_shared<plugin_llm_manager::UserDefinedCloudProviderStore>(std::move(file));
  std::shared_ptr<kit_llm::LLMNetworkProviding> network;
  // Without a network provider the pointer stays null and is passed to the service as such.
  if (kernel.hasProvider<kit_llm::LLMNetworkProviding>()) network = kernel.resolveProvider<kit_llm::LLMNetworkProviding>();
  // Attached before the store is published to other plugins and before wirePage lists the
  // manager's providers.
  store->attach(manager, std::make_shared<kit_llm::VendorAPIService>(std::nullopt, std::move(network), 3, 1.0));
  // The plugin keeps its own reference for wirePage and onShutdown; it must be taken before
  // `store` is moved from below.
  userProviderStore_ = store;
  kernel.registerProvider<plugin_llm_manager::UserDefinedCloudProviderStoreProviding>(
      std::make_shared<DefaultUserDefinedCloudProviderStoreProviding>(std::move(store)));
  wirePage(manager, *settings);
}

ProviderSettingsPageViewModel::DownloadLookup LLMProviderSettingsPlugin::downloadLookup() const {
  // The page models receive this lookup and the plugin holds the page models, so a strong capture
  // could keep the plugin alive in a cycle. It answers null once the plugin is gone or when the
  // provider has no download model.
  return [weak = weak_from_this()](const std::string& providerID) -> std::shared_ptr<ProviderModelDownloadViewModel> {
    const auto self = weak.lock();
    if (!self) return nullptr;
    const auto found = self->downloadViewModels_.find(providerID);
    return found == self->downloadViewModels_.end() ? nullptr : found->second;
  };
}

void LLMProviderSettingsPlugin::wirePage(const std::shared_ptr<LLMManaging>& manager, SettingViewProviding& settings) {
  // Cancels observers from an earlier wiring, so that a repeated call does not leave old ones
  // running.
  clearDownloads();
  for (const auto& provider : manager->allProviders()) {
    // Only providers that also implement the download interface get a model and an observer; the
    // others are skipped.
    auto* downloader = dynamic_cast<kit_llm::LLMModelDownloadProviding*>(provider.get());
    if (!downloader) continue;
    const auto providerID = provider->providerInfo().id;
    auto model = std::make_shared<ProviderModelDownloadViewModel>(downloader->downloadState());
    // The map and the observer share one model, so the page sees the state that the observer is
    // given to work on.
    downloadViewModels_[providerID] = model;
    downloadObservers_[providerID] = std::make_unique<ProviderModelDownloadObserver>(*downloader, std::move(model));
  }

  settingsCapability_ = std::make_shared<ProviderSettingsCapabilityAdapter>(manager, userProviderStore_);
  // The download maps are already filled, so a lookup made while the page models are being built
  // finds its entries. The flag separates the cloud page (false) from the local one (true).
  auto cloud = ProviderSettingsPageViewModel::make(settingsCapability_, false, downloadLookup());
  auto local = ProviderSettingsPageViewModel::make(settingsCapability_, true, downloadLookup());
  // Copies the pointers for shutdown; this has to come before they are moved into the scope.
  pageViewModels_ = {cloud, local};
  auto scope = std::make_shared<ProviderSettingsScopeViewModel>(std::move(cloud), std::move(local));

  // The view factory holds `scope` by value, which keeps both page models alive for as long as the
  // entry keeps the factory.
  settings.registerEntries({provider_setting_view::SettingEntryItem(
      entryID(), providerSettingsLocalized("Providers"), "network", 100, std::nullopt,
      [scope]() -> ui_core::AnyView { return ui_core::AnyView(ProviderSettingsPage{scope}); })});
}

void LLMProviderSettingsPlugin::clearDownloads() {
  // Observers are cancelled while their models are still in the map, and only then are both maps
  // emptied.
  for (auto& [id, observer] : downloadObservers_) observer->cancel();
  downloadObservers_.clear();
  downloadViewModels_.clear();
}

void LLMProviderSettingsPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  platform::async::assertMainActor("LLMProviderSettingsPlugin::onShutdown");
  // Subscriptions end before the page models and the capability they were built on are released.
  for (const auto& page : pageViewModels_) page->cancelSubscriptions();
  pageViewModels_.clear();
  settingsCapability_.reset();
  clearDownloads();

  // The store is null if onBoot returned early. Otherwise its configurations supply the ids to
  // unregister, so it is reset only after this loop; built-in providers are not touched here.
  if (userProviderStore_ && kernel.hasProvider<LLMManaging>()) {
    const auto manager = kernel.resolveProvider<LLMManaging>();
    for (const auto& configuration : userProviderStore_->configurations()) manager->unregisterProvider(configuration.id);
  }
  userProviderStore_.reset();

  // Checked again because shutdown does not assume that the settings service is still registered.
  if (kernel.hasProvider<SettingViewProviding>()) {
    kernel.resolveProvider<SettingViewProviding>()->unregisterEntries(std::set<std::string>{entryID()});
  }
}

}  // namespace kivo::plugin_llm_provider_settings
