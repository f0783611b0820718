/*
 * Builds a running kernel from a host's manifest. assemble creates the kernel and its storage,
 * runs the infrastructure migration, registers the default services, lets the manifest's theme and
 * provider hooks add to them, then migrates and starts the plugins. Only after the start does it
 * pick the initial settings entry and call wireKernel. The steps talk to each other through the
 * kernel's registered providers and the one shared storage object, so their order matters: each
 * step finds in place what the earlier ones registered.
 */
#include "KivoFactory/KernelAssembler.hpp"

#include <algorithm>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/KernelLifecycleTimeout.hpp"
#include "KivoFactory/FactoryLog.hpp"
#include "KivoFactory/HostPluginMigration.hpp"
#include "KivoThemePack/KivoThemeRegistration.hpp"
#include "ProviderDiskCache/DefaultDiskCacheProvider.hpp"
#include "ProviderDocsView/DefaultDocsViewProviding.hpp"
#include "ProviderLogo/DefaultLogoProviding.hpp"
#include "ProviderMenuBar/DefaultMenuBarProviding.hpp"
#include "ProviderPluginControl/DefaultPluginControlling.hpp"
#include "ProviderPluginManaging/DefaultPluginManager.hpp"
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ProviderStorage/PluginEnabledStateStore.hpp"
#include "ProviderTheme/BuiltinThemes.hpp"
#include "ProviderTheme/DefaultThemeProviding.hpp"
#include "ProviderToast/DefaultToastProviding.hpp"

namespace kivo::kivo_factory {

using kernel_core::KernelCoreContainer;
using provider_plugin_control::DefaultPluginControlling;
using provider_plugin_control::PluginControlling;
using provider_plugin_managing::DefaultPluginManager;
using provider_plugin_managing::PluginManaging;
using provider_storage::StorageProviding;

namespace {

// The built-in themes the host offers: all, or those the manifest names, in built-in order.
std::vector<provider_theme::KivoTheme> hostThemes(const HostThemeConfiguration& configuration) {
  auto themes = provider_theme::BuiltinThemes::all();
  // No list and an empty list differ: without one every built-in theme stays, with an empty one
  // none does. With themes a, b, c and the ids {c, a, x} the result is a, c; the unknown x is
  // ignored.
  if (const auto& ids = configuration.builtinThemeIDs) {
    std::erase_if(themes,
                  [&](const auto& theme) { return std::find(ids->begin(), ids->end(), theme.id) == ids->end(); });
  }
  return themes;
}

}  // namespace

// Needs a non-null storage, which is dereferenced below for the state store's directory.
void KernelAssembler::registerDefaultServices(const std::shared_ptr<KernelCoreContainer>& kernel,
                                              const HostManifest& manifest,
                                              const std::shared_ptr<StorageProviding>& storage) {
  kernel->registerHostProvider<provider_setting_view::SettingViewProviding>(
      std::make_shared<provider_setting_view::DefaultSettingViewProviding>());
  kernel->registerHostProvider<provider_logo::LogoProviding>(std::make_shared<provider_logo::DefaultLogoProviding>());
  kernel->registerHostProvider<provider_theme::ThemeProviding>(std::make_shared<provider_theme::DefaultThemeProviding>(
      std::nullopt, hostThemes(manifest.theme), manifest.theme.storageDirectoryName));
  kernel->registerHostProvider<provider_menu_bar::MenuBarProviding>(
      std::make_shared<provider_menu_bar::DefaultMenuBarProviding>());
  kernel->registerProvider<provider_docs_view::DocsViewProviding>(
      std::make_shared<provider_docs_view::DefaultDocsViewProviding>());
  kernel->registerProvider<StorageProviding>(storage);
  // The store is bound to the directory of stateStorePluginID, so a manifest that changes this id
  // makes the kernel read and write its enabled states in another place.
  kernel->setStateStore(std::make_shared<provider_storage::PluginEnabledStateStore>(
      storage->directory(manifest.storage.stateStorePluginID)));
  kernel->registerProvider<provider_disk_cache::DiskCacheProviding>(
      provider_disk_cache::DefaultDiskCacheProvider::make());
  kernel->registerProvider<provider_toast::ToastProviding>(std::make_shared<provider_toast::DefaultToastProviding>());
  kernel->registerProvider<PluginControlling>(std::make_shared<DefaultPluginControlling>(kernel));
  // The manager is given the controller the kernel resolves, so both work with one instance; the
  // fallback keeps the pointer passed to make from being null when nothing resolves.
  auto controlling = kernel->resolveProvider<PluginControlling>();
  if (!controlling) controlling = std::make_shared<DefaultPluginControlling>(kernel);
  kernel->registerProvider<PluginManaging>(DefaultPluginManager::make(kernel, controlling));
}

// The manifest is taken by value because it must outlive the suspension at the plugin start:
// wireKernel is read from it afterwards.
platform::async::Task<std::shared_ptr<KernelCoreContainer>> KernelAssembler::assemble(HostManifest manifest) {
  auto kernel = std::make_shared<KernelCoreContainer>();
  kernel->setLegacyPluginIDAliases(manifest.legacyPluginIDAliases);

  auto storage = std::make_shared<provider_storage::DefaultStorageProvider>(manifest.storage.dataRootOverride());
  // Comes before registerDefaultServices, which already asks the storage for the state store's
  // directory.
  HostPluginMigration::migrateInfrastructure(*storage, manifest.storage.legacyDirectoryMigrations, assemblerLog());

  registerDefaultServices(kernel, manifest, storage);
  if (const auto themes = kernel->resolveProvider<provider_theme::ThemeProviding>()) {
    // The catalog themes go in before the legacy selection is migrated, so that hook can already
    // find them.
    if (manifest.theme.catalogThemeIDs) kivo_theme_pack::registerBuiltInThemes(*themes, manifest.theme.catalogThemeIDs);
    if (manifest.theme.migrateLegacySelection) manifest.theme.migrateLegacySelection(*themes);
  }
  // Runs between the defaults and the plugin start: the hook can resolve the default services, and
  // plugins can resolve what it registers.
  if (manifest.registerProviders) manifest.registerProviders(kernel);

  auto plugins = manifest.filteredPlugins();
  // Must precede the start, or a plugin could open its directory before its data has been
  // migrated.
  HostPluginMigration::migratePlugins(plugins, *storage, assemblerLog());

  co_await kernel->startPluginsAsync(plugins, kernel_core::KernelLifecycleTimeout::standard);
  assemblerLog().info("Kernel started with ", platform::log::pub(static_cast<long long>(plugins.size())), " plugins");

  // Waits for the start, since entries that plugins add while starting count here.
  selectInitialSettingsEntry(*kernel);
  if (manifest.wireKernel) manifest.wireKernel(kernel);
  co_return kernel;
}

// Does nothing without a settings service or without entries; front() on an empty list would be
// undefined. A selection already on the first entry is not set again.
void KernelAssembler::selectInitialSettingsEntry(KernelCoreContainer& kernel) {
  const auto settings = kernel.resolveProvider<provider_setting_view::SettingViewProviding>();
  if (!settings) return;
  const auto entries = settings->entries();
  if (entries.empty()) return;
  // A selection made by the plugins during the start gives way to the first entry.
  if (settings->selectedEntryID() != entries.front().id) settings->selectEntry(entries.front().id);
}

}  // namespace kivo::kivo_factory
