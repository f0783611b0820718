/*
 * Ties the terminal to the workbench over the plugin's life cycle. Registering adds the
 * documentation pages, and booting collects the services, binds the project observer, follows
 * theme changes and adds the activity-bar entry and the panel tab. Activating the entry rearranges
 * the toolbar, chat section, rail and content area around the terminal, through a handler that
 * holds the services found at boot. Stopping closes the sessions and removes the panel tab, while
 * shutdown also releases the observers and takes the entry out of the workbench. Services are
 * looked up as optional, so each use checks for null first.
 */
#include "TerminalPlugin/TerminalPlugin.hpp"

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceSync.hpp"
#include "ProviderActivityBar/ActivityBarProviding.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderContentView/ContentViewProviding.hpp"
#include "ProviderDocsView/DocsViewProviding.hpp"
#include "TerminalPlugin/TerminalDocsPages.hpp"
#include "ProviderProject/ProjectProviding.hpp"
#include "ProviderRailView/RailViewProviding.hpp"
#include "ProviderRootView/RootViewProviding.hpp"
#include "ProviderToolbar/ToolbarProviding.hpp"
#include "ProviderPanelBottom/PanelBottomProviding.hpp"
#include "TerminalPlugin/TerminalMainView.hpp"
#include "TerminalPlugin/TerminalProjectBinding.hpp"

namespace kivo::terminal_plugin {

namespace {

using provider_activity_bar::ActivityBarItem;
using provider_toolbar::ToolbarItemCategory;

// Filed under the plugin's id, the same key onUnregister uses for removal. The view is built by
// the closure when the page is asked for, not at registration.
provider_docs_view::DocsEntry aboutEntry() {
  return {TerminalPlugin::pluginID, localized("Terminal"),
          [] { return ui_core::AnyView(TerminalAboutView{}); }};
}

provider_docs_view::DocsEntry manualEntry() {
  return {TerminalPlugin::pluginID, localized("Terminal"),
          [] { return ui_core::AnyView(TerminalManualView{}); }};
}

// The services the entry's handler works with, as they were at boot.
struct EntryServices {
  // Any of the service pointers may be null, when no such provider was found at boot. The handler
  // tests each one by itself, so the rest of the layout still changes.
  std::shared_ptr<provider_toolbar::ToolbarProviding> toolbar;
  std::shared_ptr<provider_chat_section::ChatSectionProviding> chatSection;
  std::shared_ptr<provider_root_view::RootViewProviding> rootView;
  std::shared_ptr<provider_content_view::ContentViewProviding> contentView;
  std::shared_ptr<provider_rail_view::RailViewProviding> railView;
  // Comes from the plugin's constructor rather than from the kernel, and is passed on to the main
  // view.
  std::shared_ptr<TerminalV2ProjectObserver> projectObserver;
};

// Shared by deactivation and shutdown. The rail is made anew because activation replaced it with
// null. Without a rail service it stays empty and invisible.
void restoreRail(provider_root_view::RootViewProviding& rootView,
                 const std::shared_ptr<provider_rail_view::RailViewProviding>& railView) {
  rootView.setRailView(railView ? railView->makeRailView() : nullptr);
  // A rail service without visible tabs also leaves the rail hidden, so no empty column appears.
  rootView.setRailViewVisible(railView ? railView->hasVisibleTabs() : false);
  rootView.setContentHeaderViewHidden(false);
}

// Any state other than activated takes the second half, which gives the workbench back its chat
// section, rail, header and full set of toolbar categories.
void terminalEntryActivationChanged(const EntryServices& services, ActivityBarItem::ActivationState state) {
  if (state == ActivityBarItem::ActivationState::activated) {
    // Narrows the toolbar to the global and project items while the terminal fills the content
    // area.
    if (services.toolbar) services.toolbar->setBaseVisibleCategories({ToolbarItemCategory::global, ToolbarItemCategory::project});
    if (services.chatSection) services.chatSection->setVisible(false);
    if (services.rootView) {
      services.rootView->setRailView(nullptr);
      services.rootView->setContentHeaderViewHidden(true);
    }
    // The view gets the observer and not a path, so it follows later project changes without being
    // set again.
    if (services.contentView)
      services.contentView->setContentView(ui_core::AnyView(TerminalV2MainView{services.projectObserver}));
    if (services.rootView) services.rootView->setContentFooterViewHidden(true);
    return;
  }
  if (services.toolbar) services.toolbar->setBaseVisibleCategories(provider_toolbar::allToolbarItemCategorySet());
  if (services.chatSection) services.chatSection->setVisible(true);
  if (services.rootView) restoreRail(*services.rootView, services.railView);
}

}  // namespace

// The observer exists from construction on, so closures and views can share it before any project
// service is bound to it.
TerminalPlugin::TerminalPlugin() : projectObserver_(TerminalV2ProjectObserver::make()) {}

kernel_core::PluginMetadata TerminalPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, localized("Terminal"),
                                     localized("Integrated terminal sessions for the current project."), "1.0.0",
                                     kernel_core::PluginCategory::editor, kernel_core::PluginStage::preview,
                                     kernel_core::PluginEnablePolicy::disabledByDefault, {});
}

// Only the documentation pages are added here, so they can be read before the plugin boots. No
// session or project binding is touched.
void TerminalPlugin::onRegister(kernel_core::KernelCoreContainer& kernel) {
  if (auto docs = kernel.resolveProvider<provider_docs_view::DocsViewProviding>()) {
    docs->registerAboutEntry(aboutEntry());
    docs->registerManualEntry(manualEntry());
  }
}

void TerminalPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  // Set before the theme observer below, whose callback asks for the current theme through this
  // function.
  TerminalPluginBridge::themeIDProvider = resolveThemeIDForSystemScheme;
  // The theme registry posts this once a theme (or the system's light or dark under one that
  // follows it) has been applied to the windows.
  themeChanges_ = platform::notifications::NotificationCenter::defaultCenter().addObserver(
      std::string(kivo_ui::kivoThemeDidSyncWindowAppearances), [](const platform::notifications::Notification&) {
        // Resolved once and given to both session sets, so the main area and the bottom panel end
        // up with the same colours. Each model is created here if nothing has used it yet.
        const std::string themeID = TerminalPluginBridge::currentThemeID();
        TerminalPluginBridge::mainViewModel().updateTheme(themeID);
        TerminalPluginBridge::bottomPanelViewModel().updateTheme(themeID);
      });
  EntryServices services;
  services.contentView = kernel.resolveProvider<provider_content_view::ContentViewProviding>();
  services.chatSection = kernel.resolveProvider<provider_chat_section::ChatSectionProviding>();
  // Binding reads the current path at once, so it is known before the entry can be activated. A
  // null service is accepted and means no project.
  projectObserver_->bind(kernel.resolveProvider<provider_project::ProjectProviding>());
  services.railView = kernel.resolveProvider<provider_rail_view::RailViewProviding>();
  services.rootView = kernel.resolveProvider<provider_root_view::RootViewProviding>();
  services.toolbar = kernel.resolveProvider<provider_toolbar::ToolbarProviding>();
  services.projectObserver = projectObserver_;
  // The claim is made under the plugin's id, and shutdown gives it up with the same id.
  if (services.rootView)
    services.rootView->bindContentFooterHeight(pluginID, nullptr,
                                               provider_root_view::ContentFooterHeight::defaultHeight());
  if (auto activityBar = kernel.resolveProvider<provider_activity_bar::ActivityBarProviding>()) {
    ActivityBarItem item;
    item.id = entryID;
    item.title = localized("Terminal");
    item.systemImage = "terminal";
    item.order = pluginOrder;
    item.ownerPluginID = pluginID;
    // Captures the services by value: the local struct ends with onBoot, while the handler runs
    // later and needs the pointers kept alive.
    item.onActivationChanged = [services](ActivityBarItem::ActivationState state) {
      terminalEntryActivationChanged(services, state);
    };
    activityBar->registerItems({std::move(item)});
  }
  registerTerminalPanelTab(kernel);
}

// Runs at boot and again at start, so a panel that becomes available between the two still gets
// its tab. Without a panel it returns and changes nothing.
void TerminalPlugin::registerTerminalPanelTab(kernel_core::KernelCoreContainer& kernel) {
  if (!kernel.hasProvider<provider_panel_bottom::PanelBottomProviding>()) return;
  auto panel = kernel.resolveProvider<provider_panel_bottom::PanelBottomProviding>();
  if (!panel) return;
  // Kept so that stop and shutdown remove the tab from the very panel it was added to, without
  // another lookup.
  panelBottom_ = panel;
  provider_panel_bottom::PanelBottomItem tab;
  tab.id = panelTabID;
  tab.title = localized("Terminal");
  tab.systemImage = "terminal";
  tab.order = pluginOrder;
  tab.ownerPluginID = pluginID;
  // Captures the observer instead of the plugin, so the tab's closure does not rely on the plugin
  // object being alive.
  tab.viewProvider = [observer = projectObserver_] { return ui_core::AnyView(TerminalV2BottomPanelView{observer}); };
  panelBottom_->registerItems({std::move(tab)});
}

platform::async::Task<void> TerminalPlugin::onStart(kernel_core::KernelCoreContainer& kernel) {
  registerTerminalPanelTab(kernel);
  co_return;
}

void TerminalPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  // Let go first, so that a theme change does not reach the session models while they are being
  // closed.
  themeChanges_ = {};
  // Cancels the project subscription and publishes an empty path to views that still watch the
  // observer.
  projectObserver_->bind(nullptr);
  TerminalPluginBridge::mainViewModel().closeAllSessions();
  TerminalPluginBridge::bottomPanelViewModel().closeAllSessions();
  if (panelBottom_) panelBottom_->unregisterItems(pluginID);
  panelBottom_.reset();
  auto activityBar = kernel.resolveProvider<provider_activity_bar::ActivityBarProviding>();
  // Must be read before the entry is unregistered, since afterwards the bar can no longer name it
  // as the active one.
  const bool wasActive = activityBar && activityBar->activeItemID() == entryID;
  auto rootView = kernel.resolveProvider<provider_root_view::RootViewProviding>();
  if (rootView) rootView->unbindContentFooterHeight(pluginID);
  if (activityBar) activityBar->unregisterItems({entryID});
  // Done only if the terminal was in front. Otherwise another entry owns the layout, and restoring
  // the rail here would overwrite its arrangement.
  if (wasActive) {
    if (auto chatSection = kernel.resolveProvider<provider_chat_section::ChatSectionProviding>())
      chatSection->setVisible(true);
    if (rootView) restoreRail(*rootView, kernel.resolveProvider<provider_rail_view::RailViewProviding>());
  }
  // If another entry is active after the removal, the content area is left to it. With none
  // active, or no activity bar at all, the content is cleared so the terminal view does not stay
  // behind.
  if (activityBar && activityBar->activeItemID()) return;
  if (auto contentView = kernel.resolveProvider<provider_content_view::ContentViewProviding>())
    contentView->setContentView(nullptr);
}

void TerminalPlugin::onUnregister(kernel_core::KernelCoreContainer& kernel) {
  if (auto docs = kernel.resolveProvider<provider_docs_view::DocsViewProviding>()) docs->removeEntry(pluginID);
}

// Lighter than shutdown: the project binding, theme observer and activity-bar entry stay. The
// panel pointer is kept too, and onStart puts the tab back.
platform::async::Task<void> TerminalPlugin::onStop(kernel_core::KernelCoreContainer&) {
  TerminalPluginBridge::mainViewModel().closeAllSessions();
  TerminalPluginBridge::bottomPanelViewModel().closeAllSessions();
  if (panelBottom_) panelBottom_->unregisterItems(pluginID);
  co_return;
}

}  // namespace kivo::terminal_plugin
