/*
 * Builds a kernel from an adjusted manifest and joins its region services into one window that
 * callers can draw and steer. The data folders have to be redirected first, because the boot works
 * with the environment as it then stands. Once the kernel is up, the wiring step resolves each
 * service, fills the root view and keeps the subscription handles; the view, path, theme and entry
 * calls then rely on what those steps stored. A missing root view service ends the boot with an
 * exception, while other absent regions are skipped. At the end the subscriptions are cancelled
 * before the kernel is stopped.
 */
#include "WorkbenchPreview/PreviewWorkbench.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "FactoryKivoACP/KernelFactory.hpp"
#include "FactoryKivoACP/PluginFactory.hpp"
#include "FactoryKivoACP/ProviderFactory.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "KivoThemePack/KivoThemeRegistration.hpp"
#include "KivoThemePack/ThemeServiceBridge.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "KivoUICore/OwnerLengthFile.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginRootView/PanelBottomPlugin.hpp"
#include "PluginRootView/RootTrailingPane.hpp"
#include "PluginToast/ToastCenter.hpp"
#include "PluginToast/ToastOverlay.hpp"
#include "ProviderActivityBar/ActivityBarProviding.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderContentView/ContentViewProviding.hpp"
#include "ProviderRailView/RailViewProviding.hpp"
#include "ProviderRootView/RootViewProviding.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "ProviderTheme/ThemeProviding.hpp"
#include "ProviderToolbar/ToolbarProviding.hpp"
#include "TerminalPlugin/TerminalPlugin.hpp"
#include "WorkbenchPreview/PreviewContributions.hpp"

namespace kivo::workbench_preview {

namespace fs = std::filesystem;

PreviewWorkbench::PreviewWorkbench() = default;
// Covers a workbench dropped without shutdown(), such as when wire() throws during boot. After
// shutdown() the list is empty and the loop does nothing. A destructor cannot await, so the
// kernel's asynchronous stop has to be requested through shutdown().
PreviewWorkbench::~PreviewWorkbench() {
  for (const auto& handle : handles_)
    if (handle) handle->cancel();
}

void PreviewWorkbench::useDataRoot(const fs::path& dataRoot) {
  // Creates missing parents too, so `dataRoot` itself need not exist; folders already there are
  // kept, which lets a later run reuse them. A failure throws before any variable is changed. The
  // final 1 in each setenv call replaces a value inherited from the user's session.
  for (const char* folder : {"data", "config", "cache"}) fs::create_directories(dataRoot / folder);
  ::chmod(dataRoot.c_str(), 0700);
  ::setenv("XDG_DATA_HOME", (dataRoot / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dataRoot / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dataRoot / "cache").c_str(), 1);
}

fs::path PreviewWorkbench::makeFreshDataRoot() {
  // mkdtemp overwrites the six X characters in place, so the string must be writable, and
  // afterwards it holds the real path that is returned. The folder is created with access for its
  // owner only.
  std::string pattern = (platform::paths::temporaryDirectory() / "kivo-preview-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("kivo-preview: cannot make a data folder");
  return pattern;
}

// `options` is taken by value because the coroutine reads it again after the await, when a
// caller's temporary could already be gone.
platform::async::Task<std::shared_ptr<PreviewWorkbench>> PreviewWorkbench::boot(BootOptions options) {
  auto manifest =
      factory_kivo_acp::KernelFactory::makeManifest(std::make_shared<factory_kivo_acp::DefaultProviderFactory>(),
                                                    std::make_shared<factory_kivo_acp::ACPPluginFactory>());
  manifest.identity.appName = "Kivo Preview";
  // Every catalogue theme, and the shared wiring of the toolbar, activity bar and content regions.
  manifest.theme.catalogThemeIDs = kivo_theme_pack::KivoThemeContract::reservedThemeIDs();
  manifest.features.skipsSharedRootViewWiring = false;
  if (options.terminalPanel) {
    // The capture moves the original factory out before the assignment replaces it, so `base` is
    // the standard list and not this lambda calling itself. The panel plugin is appended after
    // that list.
    manifest.makePlugins = [base = std::move(manifest.makePlugins)] {
      auto plugins = base();
      plugins.push_back(std::make_shared<plugin_root_view::PanelBottomPlugin>());
      return plugins;
    };
    // Wraps the earlier hook in the same way, but this one may be empty and is tested first. The
    // state store is looked up after `base` has run, so one registered there is found; with no
    // store the override is skipped.
    manifest.registerProviders = [base = std::move(manifest.registerProviders)](
                                     const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) {
      if (base) base(kernel);
      if (const auto& store = kernel->stateStore())
        store->setEnabledOverride(true, terminal_plugin::TerminalPlugin::pluginID);
    };
  }
  auto preview = std::make_shared<PreviewWorkbench>();
  preview->bootstrapper_ = std::make_unique<kivo_factory::KernelBootstrapper>(std::move(manifest));
  co_await preview->bootstrapper_->boot();
  preview->kernel_ = preview->bootstrapper_->kernel();
  // wire(), selectTheme() and activate() use `kernel_` without a test, so a null kernel must not
  // get past this point.
  if (!preview->kernel_) throw std::runtime_error("kivo-preview: the kernel did not boot");
  preview->wire(options);
  co_return preview;
}

platform::async::Task<void> PreviewWorkbench::shutdown() {
  // The subscriptions end before the await, so they are already cancelled while the services
  // behind them stop.
  for (const auto& handle : handles_)
    if (handle) handle->cancel();
  handles_.clear();
  if (bootstrapper_) co_await bootstrapper_->shutdown();
}

// Gives an empty view until wire() has set `root_`.
ui_core::AnyView PreviewWorkbench::rootView() const { return root_ ? root_->makeComposedContentView() : nullptr; }

// Meaningful only once wire() has set `storage_`; before that it is the bare relative file name.
fs::path PreviewWorkbench::paneWidthsPath() const { return storage_ / paneWidthsFile; }

// An id is refused by an exception from select(), which becomes false here; a missing theme
// service gives false as well.
bool PreviewWorkbench::selectTheme(const std::string& themeID) {
  const auto themes = kernel_->resolveProvider<provider_theme::ThemeProviding>();
  if (!themes) return false;
  try {
    themes->select(themeID);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Does nothing when the kernel has no activity bar service.
void PreviewWorkbench::activate(const std::string& entryID) {
  if (const auto bar = kernel_->resolveProvider<provider_activity_bar::ActivityBarProviding>())
    bar->activateItem(entryID);
}

void PreviewWorkbench::wire(const BootOptions& options) {
  root_ = kernel_->resolveProvider<provider_root_view::RootViewProviding>();
  if (!root_) throw std::runtime_error("kivo-preview: no root view service");
  const auto storage = kernel_->resolveProvider<provider_storage::StorageProviding>();
  // Has to be set before paneWidthsPath() is called just below. Without a storage service the
  // widths file sits directly in the temporary folder.
  storage_ = storage ? storage->directory(storageFolder) : platform::paths::temporaryDirectory();
  // One file keeps both widths, so both owners share one store.
  const auto widths = std::make_shared<ui_core::OwnerLengthFile>(paneWidthsPath());

  if (const auto themes = kernel_->resolveProvider<provider_theme::ThemeProviding>())
    handles_.push_back(kivo_theme_pack::bridgeThemeService(themes, kivo_ui::KivoUIThemeRegistry::shared()));

  if (const auto rail = kernel_->resolveProvider<provider_rail_view::RailViewProviding>()) {
    rail->setTabs(sampleRailTabs());
    rail->activateWidthOwner(railWidthOwner, widths, provider_rail_view::RailViewWidth::defaultWidth());
    root_->bindRailVisibility(rail);
    // The root view keeps the resize callback, so it holds the rail weakly and does not extend its
    // life; a resize that arrives after the rail is gone is dropped.
    std::weak_ptr<provider_rail_view::RailViewProviding> weak = rail;
    root_->bindRailWidth(rail, [weak](double width) {
      if (const auto target = weak.lock()) target->resizeRail(width);
    });
    root_->setRailView(rail->makeRailView());
  }

  if (const auto chat = kernel_->resolveProvider<provider_chat_section::ChatSectionProviding>()) {
    chat->activateWidthOwner(trailingWidthOwner, widths, provider_chat_section::ChatSectionWidth::defaultWidth());
    chat->setVisible(true);
    // The starting width is read after activateWidthOwner(), so the pane opens with the width in
    // force for this owner.
    auto pane = std::make_shared<plugin_root_view::RootTrailingPane>("kivo-preview.assistant", chat->chatSectionWidth(),
                                                                      true, trailingChatPane(chat->makeChatSectionView()), 0, 0, 0);
    pane->bindVisibility(chat);
    std::weak_ptr<provider_chat_section::ChatSectionProviding> weak = chat;
    pane->bindWidth(chat, [weak](double width) {
      if (const auto target = weak.lock()) target->resizeChatSection(width);
    });
    root_->setTrailingPane(pane);
  }

  // The toasts over the window (the toast plugin's centre; the server's plugin installs no overlay).
  const auto toasts = std::dynamic_pointer_cast<plugin_toast::ToastCenter>(kernel_->resolveProvider<provider_toast::ToastProviding>());
  // The cast gives null for a missing service or another implementation. Then no overlay is
  // registered, and the toolbar items below receive the same null pointer.
  if (toasts)
    root_->registerOverlays({{"kivo-preview.toasts", 1000, [toasts](ui_core::AnyView window) {
                                return ui_core::AnyView(plugin_toast::ToastOverlay{std::move(window), toasts});
                              }}});

  if (const auto toolbar = kernel_->resolveProvider<provider_toolbar::ToolbarProviding>())
    toolbar->setToolbarItems(sampleToolbarItems(toasts));

  // The sample entries need both services, since activating one puts its page into the content
  // area.
  const auto content = kernel_->resolveProvider<provider_content_view::ContentViewProviding>();
  const auto bar = kernel_->resolveProvider<provider_activity_bar::ActivityBarProviding>();
  // Beside the entries the plugins registered while they started (the terminal's, when it is on).
  if (bar && content) bar->registerItems(sampleActivityBarItems(content, kernel_));
  // The terminal's entry, active while it was the only one, hid the footer; leaving an entry does
  // not show it again, and the preview's own pages keep the bottom panel in view.
  if (options.terminalPanel) root_->setContentFooterViewHidden(false);
}

}  // namespace kivo::workbench_preview
