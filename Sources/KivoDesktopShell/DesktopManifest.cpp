/*
 * Sets up the desktop application around a kernel: the host manifest, the content of the main
 * window and the shutdown. The manifest starts from the factory's common one and then overrides
 * the identity, theme and feature values the desktop needs. `makeContent` connects themes and
 * menus once per kernel but composes the view anew on each call.
 */
#include "KivoDesktopShell/DesktopManifest.hpp"

#include "FactoryKivoACP/KernelFactory.hpp"
#include "FactoryKivoACP/PluginFactory.hpp"
#include "FactoryKivoACP/ProviderFactory.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "KivoThemePack/KivoThemeRegistration.hpp"
#include "KivoThemePack/ThemeServiceBridge.hpp"
#include "KivoUI/KivoUIThemeRegistry.hpp"
#include "Platform/Appearance/DesktopAppearanceSource.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderProject/ProjectProviding.hpp"
#include "KivoUI/AppDivider.hpp"
#include "KivoUICore/Views.hpp"
#include "ProviderCommand/CommandProviding.hpp"
#include "ProviderRootView/RootViewProviding.hpp"
#include "ProviderTheme/ThemeProviding.hpp"

namespace kivo::kivo_desktop {

kivo_factory::HostManifest makeDesktopManifest() {
  auto manifest = factory_kivo_acp::KernelFactory::makeManifest(std::make_shared<factory_kivo_acp::DefaultProviderFactory>(),
                                                                std::make_shared<factory_kivo_acp::ACPPluginFactory>());
  manifest.identity.appName = "Kivo";
  manifest.identity.mainWindowMinimumSize = kivo_factory::Size{720, 480};
  manifest.identity.settingsWindowMinimumSize = kivo_factory::Size{640, 420};
  manifest.theme.catalogThemeIDs = kivo_theme_pack::KivoThemeContract::reservedThemeIDs();
  // Only stores a function; the appearance source is created when the host calls it, not while the
  // manifest is built.
  manifest.theme.makeSystemAppearanceSource = [] { return platform::appearance::makeDesktopAppearanceSource(); };
  manifest.features.skipsSharedRootViewWiring = false;
  manifest.features.usesReadyMarkerOverlays = true;
  manifest.features.opensMainWindowOnLaunch = true;
  manifest.features.suppressesMainWindowOnLaunch = false;
  manifest.features.showsSettingsToolbarButton = true;
  // A relaunch (or the dock's activate) brings a minimised main window back; a closed one opens again.
  manifest.features.reopensMainWindowOnActivate = true;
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
    // Without a project provider in the kernel the request is dropped. The task captures the
    // folder by value because the parameter is a reference that may be gone before the task
    // finishes.
    const auto projects = kernel.resolveProvider<provider_project::ProjectProviding>();
    if (!projects) return;
    platform::async::spawn([projects, folder]() -> platform::async::Task<void> {
      co_await projects->selectProject(folder.string(), provider_project::ProjectChangeReason::externalOpen);
    });
  };
  return manifest;
}

DesktopWorkbench::~DesktopWorkbench() {
  for (const auto& handle : handles_)
    if (handle) handle->cancel();
}

ui_core::AnyView DesktopWorkbench::makeContent(kernel_core::KernelCoreContainer& kernel) {
  // The view can be evaluated many times with the same kernel, and connecting again each time
  // would pile up subscriptions. For calls with kernels A, A, B, the first connects, the second
  // reuses, and the third cancels A's handles before connecting B.
  if (wired_ != &kernel) {
    for (const auto& handle : handles_)
      if (handle) handle->cancel();
    handles_.clear();
    if (const auto themes = kernel.resolveProvider<provider_theme::ThemeProviding>())
      handles_.push_back(kivo_theme_pack::bridgeThemeService(themes, kivo_ui::KivoUIThemeRegistry::shared()));
    menus_ = HostCommandMenuModel::follow(kernel.resolveProvider<provider_command::CommandProviding>());
    wired_ = &kernel;
  }
  // Resolved on every call, outside the block above. Without a root view provider the menu bar is
  // still shown, over an empty view.
  const auto root = kernel.resolveProvider<provider_root_view::RootViewProviding>();
  ui_core::AnyView composed = root ? root->makeComposedContentView() : ui_core::EmptyView();
  // Without a visible bar the menu view stays in the tree as a background, so it takes no row of
  // its own.
  if (!showsMenuBar_) return composed.background(ui_core::AnyView(HostMenuBarView(menus_, appName_, actions_, false)));
  return ui_core::VStack({ui_core::AnyView(HostMenuBarView(menus_, appName_, actions_)), ui_core::AnyView(kivo_ui::AppDivider{}), composed},
                         {.spacing = 0});
}

platform::async::Task<void> windDownKernel(kivo_factory::KernelBootstrapper& bootstrapper) {
  // The kernel is fetched before the shutdown, since the history is written from it afterwards. It
  // is null when there is no kernel to write from, and then only the shutdown runs.
  const auto kernel = bootstrapper.kernel();
  co_await bootstrapper.shutdown();
  if (kernel) co_await factory_kivo_acp::KernelFactory::writeOutToolCallHistory(*kernel);
}

}  // namespace kivo::kivo_desktop
