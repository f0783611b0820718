/*
 * Builds a kernel from a manifest by filling a container with services, starting the plugins on it
 * and then joining the resulting views. The steps share the container: each looks up by interface
 * what an earlier one registered, and several skip their work silently when the lookup gives
 * nothing, so a moved step can fail without an error. One storage object serves the migrations,
 * the registered service and the enabled-state store. Activity-bar observations outlive the
 * assembly in a static registry keyed by kernel, from which cancelRootViewObservers takes them at
 * shutdown.
 */
#include "KivoFactory/KernelAssembler.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/KernelLifecycleTimeout.hpp"
#include "KivoFactory/FactoryLog.hpp"
#include "KivoFactory/FactoryRootViewProviding.hpp"
#include "KivoFactory/HostPluginMigration.hpp"
#include "KivoFactory/HostSettingsToolbarButton.hpp"
#include "KivoFactory/KivoFactoryBundle.hpp"
#include "KivoThemePack/KivoThemeRegistration.hpp"
#include "Platform/Appearance/SystemAppearanceSource.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderActivityBar/DefaultActivityBarProviding.hpp"
#include "ProviderContentView/DefaultContentViewProviding.hpp"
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
#include "ProviderToolbar/DefaultToolbarProviding.hpp"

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
  // A local copy, so the erasing below leaves the built-in list itself untouched.
  auto themes = provider_theme::BuiltinThemes::all();
  if (const auto& ids = configuration.builtinThemeIDs) {
    // The ids act as a set: their order and duplicates have no effect, and an id that matches no
    // built-in theme is ignored. With built-in themes a, b, c and the ids c, a, x the result is a,
    // c.
    std::erase_if(themes,
                  [&](const auto& theme) { return std::find(ids->begin(), ids->end(), theme.id) == ids->end(); });
  }
  return themes;
}

// The activity-bar observations that root-view wiring made, per kernel (main thread only).
std::map<const KernelCoreContainer*, std::vector<std::shared_ptr<provider_activity_bar::ActivityBarObserverHandle>>>&
rootViewObservers() {
  // The key is a bare address that does not keep the kernel alive. An entry has to be removed
  // before its kernel is destroyed, or a later kernel at the same address would find the old
  // handles.
  static std::map<const KernelCoreContainer*,
                  std::vector<std::shared_ptr<provider_activity_bar::ActivityBarObserverHandle>>>
      registry;
  return registry;
}

// The host's settings button at the trailing end of the toolbar, when there is a root view to show
// the toolbar in.
void registerSettingsToolbarButton(KernelCoreContainer& kernel, const HostIdentity& identity) {
  const auto toolbar = kernel.resolveProvider<provider_toolbar::ToolbarProviding>();
  // Both services are looked up in the kernel, so this has to run after both are registered;
  // called earlier it would return here and the button would be missing without a message.
  if (!toolbar || !kernel.resolveProvider<provider_root_view::RootViewProviding>()) return;
  // The prefix is copied into the closure, which may run long after the manifest reference passed
  // to the registration has gone.
  toolbar->registerItems({provider_toolbar::ToolbarItem{
      "settings", kivoFactoryLocalizedString("Settings"), provider_toolbar::ToolbarPlacement::trailing,
      provider_toolbar::ToolbarItemCategory::global, std::nullopt, 300,
      [prefix = identity.accessibilityPrefix] { return makeHostSettingsToolbarButton(prefix); }}});
}

}  // namespace

void KernelAssembler::registerDefaultServices(const std::shared_ptr<KernelCoreContainer>& kernel,
                                              const HostManifest& manifest,
                                              const std::shared_ptr<StorageProviding>& storage) {
  // The fallback view and its layout come into play only when the manifest has no factory of its
  // own; the factory's result is used as it is.
  std::shared_ptr<provider_root_view::RootViewProviding> rootView =
      manifest.makeRootViewProvider
          ? manifest.makeRootViewProvider()
          : std::make_shared<FactoryRootViewProviding>(manifest.rootViewLayout);
  kernel->registerHostProvider<provider_root_view::RootViewProviding>(std::move(rootView));
  kernel->registerHostProvider<provider_setting_view::SettingViewProviding>(
      std::make_shared<provider_setting_view::DefaultSettingViewProviding>());
  kernel->registerHostProvider<provider_logo::LogoProviding>(std::make_shared<provider_logo::DefaultLogoProviding>());
  // The theme list is narrowed before the service is built, so the service starts with just the
  // themes the host offers.
  kernel->registerHostProvider<provider_theme::ThemeProviding>(std::make_shared<provider_theme::DefaultThemeProviding>(
      std::nullopt, hostThemes(manifest.theme), manifest.theme.storageDirectoryName));
  kernel->registerHostProvider<provider_menu_bar::MenuBarProviding>(
      std::make_shared<provider_menu_bar::DefaultMenuBarProviding>());
  kernel->registerHostProvider<provider_content_view::ContentViewProviding>(
      std::make_shared<provider_content_view::DefaultContentViewProviding>());
  kernel->registerHostProvider<provider_activity_bar::ActivityBarProviding>(
      std::make_shared<provider_activity_bar::DefaultActivityBarProviding>());
  kernel->registerHostProvider<provider_toolbar::ToolbarProviding>(
      std::make_shared<provider_toolbar::DefaultToolbarProviding>(provider_toolbar::allToolbarItemCategorySet()));
  // Placed after the root view and the toolbar, which the helper resolves from the kernel.
  if (manifest.features.showsSettingsToolbarButton) registerSettingsToolbarButton(*kernel, manifest.identity);
  kernel->registerProvider<provider_docs_view::DocsViewProviding>(
      std::make_shared<provider_docs_view::DefaultDocsViewProviding>());
  kernel->registerProvider<StorageProviding>(storage);
  // The directory comes from the same storage object as the plugins' data, so an overridden data
  // root moves the enabled states along with it.
  kernel->setStateStore(std::make_shared<provider_storage::PluginEnabledStateStore>(
      storage->directory(manifest.storage.stateStorePluginID)));
  kernel->registerProvider<provider_disk_cache::DiskCacheProviding>(
      provider_disk_cache::DefaultDiskCacheProvider::make());
  kernel->registerProvider<provider_toast::ToastProviding>(std::make_shared<provider_toast::DefaultToastProviding>());
  kernel->registerProvider<PluginControlling>(std::make_shared<DefaultPluginControlling>(kernel));
  // The controller is read back from the kernel, so the plugin manager works with the instance
  // that other callers resolve. Should the lookup give nothing, the manager still gets a
  // controller of its own.
  auto controlling = kernel->resolveProvider<PluginControlling>();
  if (!controlling) controlling = std::make_shared<DefaultPluginControlling>(kernel);
  kernel->registerProvider<PluginManaging>(DefaultPluginManager::make(kernel, controlling));
}

// The manifest is taken by value because the coroutine reads it again after its suspension, when a
// caller's object might be gone.
platform::async::Task<std::shared_ptr<KernelCoreContainer>> KernelAssembler::assemble(HostManifest manifest) {
  // Installed ahead of everything else, so the source is in place before the theme service is
  // constructed.
  if (manifest.theme.makeSystemAppearanceSource)
    platform::appearance::installSystemAppearanceSource(manifest.theme.makeSystemAppearanceSource());
  auto kernel = std::make_shared<KernelCoreContainer>();
  kernel->setLegacyPluginIDAliases(manifest.legacyPluginIDAliases);

  // An absent override is passed on as none, which leaves the choice of root to the storage
  // provider.
  auto storage = std::make_shared<provider_storage::DefaultStorageProvider>(manifest.storage.dataRootOverride());
  // Runs before the default services exist: one that opened its directory first could miss the
  // data that is about to be brought over.
  HostPluginMigration::migrateInfrastructure(*storage, manifest.storage.legacyDirectoryMigrations, assemblerLog());

  registerDefaultServices(kernel, manifest, storage);
  // Catalogue themes go in before the old selection is carried over, so the migration callback can
  // select one of them.
  if (const auto themes = kernel->resolveProvider<provider_theme::ThemeProviding>()) {
    if (manifest.theme.catalogThemeIDs) kivo_theme_pack::registerBuiltInThemes(*themes, manifest.theme.catalogThemeIDs);
    if (manifest.theme.migrateLegacySelection) manifest.theme.migrateLegacySelection(*themes);
  }
  // The manifest's closure can resolve the default services here, and the plugin builder called
  // next can rely on what the closure registered.
  if (manifest.registerProviders) manifest.registerProviders(kernel);

  // The list is built once and kept, so the instances that are migrated are the ones that are
  // started; a plugin the filter rejects gets neither.
  auto plugins = manifest.filteredPlugins();
  HostPluginMigration::migratePlugins(plugins, *storage, assemblerLog());

  // The data migrations have finished by now, so a plugin starts on migrated data. If the start
  // throws, the coroutine ends here: no entry is selected, no view is wired and wireKernel is not
  // called.
  co_await kernel->startPluginsAsync(plugins, kernel_core::KernelLifecycleTimeout::standard);
  assemblerLog().info("Kernel started with ", platform::log::pub(static_cast<long long>(plugins.size())), " plugins");

  // Waits for the start, since entries that plugins add during it count when the first one is
  // chosen.
  selectInitialSettingsEntry(*kernel);
  if (!manifest.features.skipsSharedRootViewWiring) wireRootView(*kernel);
  // Comes after the shared wiring, so the closure can replace a view that wireRootView has just
  // set.
  if (manifest.wireKernel) manifest.wireKernel(kernel);
  co_return kernel;
}

void KernelAssembler::wireRootView(KernelCoreContainer& kernel) {
  const auto root = kernel.resolveProvider<provider_root_view::RootViewProviding>();
  // A kernel without a root view is still usable, so this is logged and the assembly goes on. The
  // other three services are optional too, and their regions are then left as they are.
  if (!root) {
    assemblerLog().error("RootViewProviding not registered; main window falls back to empty content");
    return;
  }
  // The settings button of a desktop toolbar is a view of the host: it comes with the view library.
  if (const auto toolbar = kernel.resolveProvider<provider_toolbar::ToolbarProviding>())
    root->setToolbarView(toolbar->makeToolbarView());
  if (const auto activityBar = kernel.resolveProvider<provider_activity_bar::ActivityBarProviding>()) {
    root->setActivityBarView(activityBar->makeActivityBarView());
    // A changed list of entries is shown by a new view; a change of the active entry is not.
    auto handle = activityBar->observe([weakRoot = std::weak_ptr(root), weakBar = std::weak_ptr(activityBar)](
                                           const provider_activity_bar::ActivityBarEvent& event) {
      if (event.kind != provider_activity_bar::ActivityBarEvent::Kind::itemsChanged) return;
      // Weak references keep the observer from prolonging the life of the root view or the bar; a
      // strong one to the bar could make the bar keep itself alive. An event that arrives after
      // either has gone does nothing.
      const auto target = weakRoot.lock();
      const auto bar = weakBar.lock();
      if (target && bar) target->setActivityBarView(bar->makeActivityBarView());
    });
    // A second wiring of the same kernel adds its handle beside the first instead of replacing it,
    // and both are cancelled together.
    rootViewObservers()[&kernel].push_back(std::move(handle));
  }
  if (const auto content = kernel.resolveProvider<provider_content_view::ContentViewProviding>())
    root->setContentView(content->makeContentView());
}

void KernelAssembler::cancelRootViewObservers(const KernelCoreContainer& kernel) {
  const auto found = rootViewObservers().find(&kernel);
  if (found == rootViewObservers().end()) return;
  // The handles are moved out and the entry erased before any cancel runs, so a cancel that comes
  // back to the registry cannot disturb this loop. A repeated call finds no entry and returns.
  const auto handles = std::move(found->second);
  rootViewObservers().erase(found);
  for (const auto& handle : handles)
    if (handle) handle->cancel();
}

void KernelAssembler::selectInitialSettingsEntry(KernelCoreContainer& kernel) {
  const auto settings = kernel.resolveProvider<provider_setting_view::SettingViewProviding>();
  if (!settings) return;
  // Held as a local list, so the id passed to selectEntry stays valid even if the selection makes
  // the service change its entries.
  const auto entries = settings->entries();
  if (entries.empty()) return;
  // A selection made by the plugins during the start gives way to the first entry.
  if (settings->selectedEntryID() != entries.front().id) settings->selectEntry(entries.front().id);
}

}  // namespace kivo::kivo_factory
