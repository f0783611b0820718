/*
 * Builds the desktop's manifest by taking the agent server's and wrapping its closures, so that
 * the server's step runs first and the desktop's additions follow. Once the kernel is wired,
 * wireDesktopWindow fills in what a window needs, passing over services the kernel does not have.
 * DesktopWorkbench then ties the theme registry and the command menus to one kernel at a time, and
 * HostMenuBarFrame asks it for the menus that fit the kernel's state. windDownKernel is the
 * counterpart at the end.
 */
#include "KivoDesktopShell/DesktopManifest.hpp"

#include "FactoryKivoACP/KernelFactory.hpp"
#include "FactoryKivoACP/PluginFactory.hpp"
#include "FactoryKivoACP/ProviderFactory.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "KivoThemePack/KivoThemeRegistration.hpp"
#include "KivoThemePack/ThemeServiceBridge.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "Platform/Appearance/DesktopAppearanceSource.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderProject/ProjectProviding.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "ProviderCommand/CommandProviding.hpp"
#include "ProviderRootView/RootViewProviding.hpp"
#include "ProviderTheme/ThemeProviding.hpp"
#include "KernelCore/PluginStatePersisting.hpp"
#include "KivoDesktopShell/HostChatColumn.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoFactory/KivoFactoryBundle.hpp"
#include "KivoThemePack/ThemeSettingsPage.hpp"
#include "PluginRootView/PanelBottomPlugin.hpp"
#include "PluginRootView/RootViewPlugin.hpp"
#include "ProviderActivityBar/ActivityBarProviding.hpp"
#include "ProviderContentView/ContentViewProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "TerminalPlugin/TerminalPlugin.hpp"

namespace kivo::kivo_desktop {

namespace {

// What a host that shows a window adds to the server's wiring once the plugins have started: the
// chat column in the trailing pane, the theme page among the settings, and a workbench that opens
// on no activity-bar entry (an entry's page may hide the chat column and the bottom panel; the user
// opens one), with the bottom panel in view.
void wireDesktopWindow(const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) {
  const auto storage = kernel->resolveProvider<provider_storage::StorageProviding>();
  // Without a storage provider there is no place for the width file, and the chat column is not
  // installed at all.
  if (storage) HostChatColumn::install(*kernel, storage->directory(desktopStorageFolder) / "chat-column-width.plist");
  const auto themes = kernel->resolveProvider<provider_theme::ThemeProviding>();
  if (const auto settings = kernel->resolveProvider<provider_setting_view::SettingViewProviding>(); settings && themes)
    settings->registerEntries({provider_setting_view::SettingEntryItem(
        themesSettingsEntryID, kivo_factory::kivoFactoryLocalizedString("Themes"), "paintpalette", 8, std::nullopt,
        [weak = std::weak_ptr(themes)]() -> ui_core::AnyView {
          // The settings entry holds the theme service weakly, so a registered page does not keep
          // it alive. If the service is gone when the page is built, the page is empty.
          const auto target = weak.lock();
          if (!target) return ui_core::EmptyView();
          return ui_core::AnyView(kivo_theme_pack::ThemeSettingsDetailView{target});
        })});
  // The content is cleared only when an item was active. With none active, whatever the wiring put
  // there stays.
  if (const auto bar = kernel->resolveProvider<provider_activity_bar::ActivityBarProviding>(); bar && bar->activeItemID()) {
    bar->activateItem(std::nullopt);
    if (const auto content = kernel->resolveProvider<provider_content_view::ContentViewProviding>()) content->clearContent();
  }
  if (const auto root = kernel->resolveProvider<provider_root_view::RootViewProviding>()) root->setContentFooterViewHidden(false);
}

}  // namespace

kivo_factory::HostManifest makeDesktopManifest() {
  // The default provider factory gets no data directory here, so its optional stays empty.
  auto manifest = factory_kivo_acp::KernelFactory::makeManifest(std::make_shared<factory_kivo_acp::DefaultProviderFactory>(),
                                                                std::make_shared<factory_kivo_acp::ACPPluginFactory>());
  manifest.identity.appName = "Kivo";
  // The server's plugins and what serves a window: the root layout with the chat column as its
  // trailing pane, and the bottom panel, where the terminal shows its tab.
  manifest.makePlugins = [base = std::move(manifest.makePlugins)] {
    // The capture moves the server's closure out before the new one is assigned, so `base` is the
    // server's and not this lambda. It is called without a test, unlike the two below, so the
    // server's manifest has to supply it. The desktop's plugins go to the end, which leaves the
    // order of the server's list unchanged.
    auto plugins = base();
    plugins.push_back(std::make_shared<plugin_root_view::RootViewPlugin>());
    plugins.push_back(std::make_shared<plugin_root_view::PanelBottomPlugin>());
    return plugins;
  };
  // The terminal is on in the desktop until the user turns it off (the choice is kept).
  manifest.registerProviders = [base = std::move(manifest.registerProviders)](
                                   const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) {
    if (base) base(kernel);
    // Written only while no override is found, so this default is not put over an earlier choice.
    // Without a state store nothing is recorded.
    if (const auto& store = kernel->stateStore(); store && !store->enabledOverride(terminal_plugin::TerminalPlugin::pluginID))
      store->setEnabledOverride(true, terminal_plugin::TerminalPlugin::pluginID);
  };
  manifest.wireKernel = [base = std::move(manifest.wireKernel)](const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) {
    if (base) base(kernel);
    // Comes after the server's wiring because it changes the state that wiring leaves, such as the
    // active activity-bar item.
    wireDesktopWindow(kernel);
  };
  manifest.identity.mainWindowMinimumSize = kivo_factory::Size{720, 480};
  manifest.identity.settingsWindowMinimumSize = kivo_factory::Size{640, 420};
  manifest.theme.catalogThemeIDs = kivo_theme_pack::KivoThemeContract::reservedThemeIDs();
  manifest.theme.makeSystemAppearanceSource = [] { return platform::appearance::makeDesktopAppearanceSource(); };
  manifest.features.skipsSharedRootViewWiring = false;
  manifest.features.usesReadyMarkerOverlays = true;
  manifest.features.opensMainWindowOnLaunch = true;
  manifest.features.suppressesMainWindowOnLaunch = false;
  manifest.features.showsSettingsToolbarButton = true;
  // A relaunch (or the dock's activate) brings a minimised main window back; a closed one opens again.
  manifest.features.reopensMainWindowOnActivate = true;
  // The identifier is put together now from the prefix the manifest holds at this point: a prefix
  // "x" gives "x.statusbar.button". A prefix changed later would not reach it. Designated
  // initialisers must keep the order in which the fields are declared.
  manifest.features.statusBar = kivo_factory::HostStatusBarConfiguration{
      .statusViewHeight = 20,
      .popoverWidth = 300,
      .popoverMaximumHeight = 800,
      .activatesApplication = true,
      .accessibilityIdentifier = manifest.identity.accessibilityPrefix + ".statusbar.button",
      .makeIconView = {},
      .wrapPopup = {},
      .headerAccessory = {},
      .menuItems = std::nullopt,
  };
  // A folder handed over from outside becomes the current project (after the user agreed to it).
  manifest.features.openExternalPath = [](kernel_core::KernelCoreContainer& kernel, const std::filesystem::path& folder) {
    const auto projects = kernel.resolveProvider<provider_project::ProjectProviding>();
    // Without a project service the request is dropped, and nothing is logged.
    if (!projects) return;
    // Both captures are copies, because `folder` is a reference that need not outlive this
    // callback while the task may still be running.
    platform::async::spawn([projects, folder]() -> platform::async::Task<void> {
      static const platform::log::Logger logger("com.vorlane.kivo", "delegate");
      try {
        co_await projects->selectProject(folder.string(), provider_project::ProjectChangeReason::externalOpen);
        logger.info("Opened a folder as the current project: ", platform::log::priv(folder.string()));
      } catch (const std::exception& error) {
        // A failed selection ends here as a log line, so an exception derived from std::exception
        // does not leave the task.
        logger.error("Could not open a folder as the current project: ", platform::log::priv(std::string(error.what())));
      }
    });
  };
  return manifest;
}

// Ends the theme bridge, which would otherwise go on feeding the shared registry for a workbench
// that no longer exists.
DesktopWorkbench::~DesktopWorkbench() {
  for (const auto& handle : handles_)
    if (handle) handle->cancel();
}

// Returns the same model for as long as the kernel stays the same. A null kernel gets a separate
// idle model, made once, and leaves the current wiring alone, so going from kernel A to none and
// back to A neither cancels nor rebuilds anything.
std::shared_ptr<HostCommandMenuModel> DesktopWorkbench::menus(kernel_core::KernelCoreContainer* kernel) {
  if (!kernel) {
    if (!idleMenus_) idleMenus_ = HostCommandMenuModel::follow(nullptr);
    return idleMenus_;
  }
  if (wired_ != kernel) {
    // The old kernel's handles are cancelled before the new bridge is made, so that two theme
    // services do not drive the one shared registry.
    for (const auto& handle : handles_)
      if (handle) handle->cancel();
    handles_.clear();
    if (const auto themes = kernel->resolveProvider<provider_theme::ThemeProviding>())
      handles_.push_back(kivo_theme_pack::bridgeThemeService(themes, kivo_ui::KivoUIThemeRegistry::shared()));
    // The command service may be missing; follow is given null then, as it is for the idle model.
    menus_ = HostCommandMenuModel::follow(kernel->resolveProvider<provider_command::CommandProviding>());
    // `wired_` is only compared with the next kernel and never dereferenced, so it does not keep
    // the kernel alive.
    wired_ = kernel;
  }
  return menus_;
}

ui_core::AnyView DesktopWorkbench::makeContent(kernel_core::KernelCoreContainer& kernel) {
  // Called for its effect, not its result: the theme bridge is in place before the content is
  // built.
  menus(&kernel);
  // Built on first use and then kept, so content made later shares the same manifest.
  if (!manifest_) manifest_ = std::make_shared<const kivo_factory::HostManifest>(makeDesktopManifest());
  // shared_from_this needs a kernel that is already owned by a shared pointer.
  return ui_core::AnyView(HostMainContentView{kernel.shared_from_this(), manifest_});
}

ui_core::AnyView HostMenuBarFrame::body(ui_core::ViewContext& context) const {
  context.observe(kernel);
  // get_if gives null in every state but Ready, and the workbench answers that with its idle
  // menus.
  const auto* ready = std::get_if<kivo_factory::KernelBootstrapper::Ready>(&kernel->state());
  const auto model = workbench->menus(ready ? ready->kernel.get() : nullptr);
  if (!workbench->showsMenuBar())
    return content.background(ui_core::AnyView(HostMenuBarView(model, workbench->appName(), workbench->actions(), false)));
  // On the window's background, as the screens below it are.
  const ui_core::ColorScheme scheme = context.environment().colorScheme;
  return ui_core::VStack({ui_core::AnyView(HostMenuBarView(model, workbench->appName(), workbench->actions())),
                          ui_core::AnyView(kivo_ui::AppDivider{}), content},
                         {.spacing = 0})
      .background(ui_core::Rectangle(kivo_ui::AppTheme::Colors::windowBackground().resolved(scheme)));
}

// `bootstrapper` is a reference held across suspension points, so the caller must keep it alive
// until the task has finished.
platform::async::Task<void> windDownKernel(kivo_factory::KernelBootstrapper& bootstrapper) {
  // Fetched before the shutdown, so that writing the history does not depend on what the
  // bootstrapper returns afterwards. With no kernel the shutdown still runs and the history step
  // is left out.
  const auto kernel = bootstrapper.kernel();
  co_await bootstrapper.shutdown();
  if (kernel) co_await factory_kivo_acp::KernelFactory::writeOutToolCallHistory(*kernel);
}

}  // namespace kivo::kivo_desktop
