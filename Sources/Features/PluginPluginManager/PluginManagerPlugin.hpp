#pragma once

// The plugin through which the user sees and switches the other plugins: the settings entry
// "plugin-manager" over the management page, the "Browse Plugins" suggestion that opens it, its
// own manual page and a default about page for every plugin without one.

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginPluginManager/PluginManagementViewModel.hpp"

namespace kivo::provider_setting_view {
class SettingViewProviding;
}

namespace kivo::plugin_plugin_manager {

// Refreshes the view model at once and on every plugin-management event while it lives.
class PluginManagementObserver : public logging_kit::SuperLog<PluginManagementObserver> {
 public:
  static std::shared_ptr<PluginManagementObserver> make(std::shared_ptr<PluginManagementCapability> capability,
                                                        std::shared_ptr<PluginManagementViewModel> viewModel);
  void stop();

 private:
  std::shared_ptr<PluginManagementCapability> capability_;
  std::weak_ptr<PluginManagementViewModel> viewModel_;
  std::shared_ptr<provider_plugin_managing::PluginManagingObserverHandle> handle_;
};

class PluginManagerPlugin final : public kernel_core::SuperPlugin,
                                  public logging_kit::SuperLog<PluginManagerPlugin>,
                                  public std::enable_shared_from_this<PluginManagerPlugin> {
 public:
  enum class EntryVisibility { onlyWhenConfigurablePluginsExist, always };

  static constexpr const char* defaultPluginID = "com.vorlane.kivo.plugin.plugin-manager";
  static constexpr const char* settingsEntryID = "plugin-manager";
  static constexpr const char* bundleName = "KivoPluginPluginManager_PluginPluginManager.bundle";

  PluginManagerPlugin(std::string id, EntryVisibility entryVisibility, kernel_core::PluginEnablePolicy policy);

  std::string id() const override { return id_; }
  int order() const override { return 90; }
  kernel_core::PluginMetadata metadata() const override { return metadata_; }
  void onRegister(kernel_core::KernelCoreContainer& kernel) override;
  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onReady(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;
  void onUnregister(kernel_core::KernelCoreContainer& kernel) override;
  platform::async::Task<void> onStart(kernel_core::KernelCoreContainer& kernel) override;
  platform::async::Task<void> onStop(kernel_core::KernelCoreContainer& kernel) override;

  std::string browseSuggestionID() const { return id_ + ".browse"; }
  const std::shared_ptr<PluginManagementViewModel>& viewModel() const noexcept { return viewModel_; }
  const std::vector<std::string>& generatedAboutPluginIDs() const noexcept { return generatedAboutPluginIDs_; }
  bool isSettingsEntryRegistered() const noexcept { return isSettingsEntryRegistered_; }

 private:
  void updateSettingsEntry(kernel_core::KernelCoreContainer& kernel);
  bool shouldShowSettingsEntry(kernel_core::KernelCoreContainer& kernel) const;
  void registerBrowseSuggestion(kernel_core::KernelCoreContainer& kernel, bool requiresEnable);

  std::string id_;
  kernel_core::PluginMetadata metadata_;
  EntryVisibility entryVisibility_;
  std::vector<std::string> generatedAboutPluginIDs_;
  std::shared_ptr<PluginManagementCapability> capability_;
  std::shared_ptr<PluginManagementViewModel> viewModel_;
  std::shared_ptr<PluginManagementObserver> observer_;
  std::shared_ptr<provider_setting_view::SettingViewProviding> settingsProvider_;
  bool isSettingsEntryRegistered_ = false;
};

// The plugin manager's own texts (English keys), from its resource folder beside the program; a
// missing folder or key shows the key.
std::string pluginManagerString(std::string_view key);

}  // namespace kivo::plugin_plugin_manager
