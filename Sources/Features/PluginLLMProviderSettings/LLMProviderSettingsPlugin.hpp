#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderStore.hpp"
#include "PluginLLMProviderSettings/ProviderModelDownloadViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsCapability.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsPageViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsViews.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"

namespace kivo::plugin_llm_provider_settings {

// The kernel's service over the one store of user-defined providers, made after the store opened.
class DefaultUserDefinedCloudProviderStoreProviding final
    : public plugin_llm_manager::UserDefinedCloudProviderStoreProviding {
 public:
  explicit DefaultUserDefinedCloudProviderStoreProviding(
      std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store)
      : store_(std::move(store)) {}
  std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store() const override { return store_; }

 private:
  std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store_;
};

// Owns the user-defined cloud providers of the process and builds the provider settings page.
//
// Boot, with the LLM manager and the settings registry (without either: one error line, nothing
// else, and no user-defined provider is registered in that run): opens the store over
// "user-cloud-providers.json" in the plugin's data directory (in memory without storage), attaches
// the manager, which registers every stored provider, and offers the store as
// UserDefinedCloudProviderStoreProviding (a refusal fails the boot, the providers registered).
// Then one download model and observer per provider that downloads models, the capability
// adapter, the cloud and local page models, the scope model and the settings entry
// "<plugin id>.providers". Shutdown takes the page down, unregisters the user-defined providers
// and removes the entry; the store service stays. Main actor.
class LLMProviderSettingsPlugin final : public kernel_core::SuperPlugin,
                                        public logging_kit::SuperLog<LLMProviderSettingsPlugin>,
                                        public std::enable_shared_from_this<LLMProviderSettingsPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.llm-provider-settings";
  static constexpr const char* storeFileName = "user-cloud-providers.json";
  static constexpr const char* entryIDSuffix = ".providers";

  static std::string author() { return "LLMProviderSettings"; }

  std::string id() const override { return pluginID; }
  int order() const override { return 100; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore>& userProviderStore() const noexcept {
    return userProviderStore_;
  }
  const std::map<std::string, std::shared_ptr<ProviderModelDownloadViewModel>>& downloadViewModels() const noexcept {
    return downloadViewModels_;
  }
  const std::map<std::string, std::unique_ptr<ProviderModelDownloadObserver>>& downloadObservers() const noexcept {
    return downloadObservers_;
  }
  const std::shared_ptr<ProviderSettingsCapabilityAdapter>& settingsCapability() const noexcept {
    return settingsCapability_;
  }
  const std::vector<std::shared_ptr<ProviderSettingsPageViewModel>>& pageViewModels() const noexcept {
    return pageViewModels_;
  }
  // The download model the page models find for a provider id; none once the plugin is gone.
  ProviderSettingsPageViewModel::DownloadLookup downloadLookup() const;

 private:
  void wirePage(const std::shared_ptr<provider_llm_manager::LLMManaging>& manager,
                provider_setting_view::SettingViewProviding& settings);
  void clearDownloads();

  std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> userProviderStore_;
  std::map<std::string, std::shared_ptr<ProviderModelDownloadViewModel>> downloadViewModels_;
  std::map<std::string, std::unique_ptr<ProviderModelDownloadObserver>> downloadObservers_;
  std::shared_ptr<ProviderSettingsCapabilityAdapter> settingsCapability_;
  std::vector<std::shared_ptr<ProviderSettingsPageViewModel>> pageViewModels_;
};

}  // namespace kivo::plugin_llm_provider_settings
