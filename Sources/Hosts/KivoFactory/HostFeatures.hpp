#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoFactory/AnyView.hpp"
#include "KivoFactory/HostIdentity.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}

namespace kivo::kivo_factory {

// One item of the status item's popover menu.
struct HostStatusMenuItem {
  std::string title;
  std::optional<std::string> windowID;  // the window the item opens
  std::optional<std::string> accessibilityIdentifier;
  bool isDestructive = false;
  std::function<void()> action;
};

// The desktop host's menu-bar status item.
struct HostStatusBarConfiguration {
  double statusViewHeight = 0;
  double popoverWidth = 0;
  double popoverMaximumHeight = 0;
  bool activatesApplication = false;
  std::optional<std::string> accessibilityIdentifier;
  std::function<AnyView(kernel_core::KernelCoreContainer&)> makeIconView;
  std::function<AnyView(AnyView, kernel_core::KernelCoreContainer&)> wrapPopup;
  std::function<AnyView(kernel_core::KernelCoreContainer&)> headerAccessory;
  // Absent: the three default items; an empty list: no items.
  std::optional<std::vector<HostStatusMenuItem>> menuItems;

  // Open the main window (titled with the app name), open the settings window ("Settings..."),
  // and quit ("Quit", destructive); the two titles localized for the current locale.
  static std::vector<HostStatusMenuItem> defaultMenuItems(const HostIdentity& identity);

  // The items the menu shows: `menuItems`, or the default items when it is absent.
  std::vector<HostStatusMenuItem> resolvedMenuItems(const HostIdentity& identity) const {
    return menuItems ? *menuItems : defaultMenuItems(identity);
  }
};

// Behaviour switches of the host. The kernel assembler reads showsSettingsToolbarButton,
// appliesWindowContentIdentifiers and skipsSharedRootViewWiring; the others belong to the desktop
// host shell.
struct HostFeatures {
  std::optional<HostStatusBarConfiguration> statusBar;
  bool opensMainWindowOnLaunch = false;
  bool suppressesMainWindowOnLaunch = false;
  bool showsSettingsToolbarButton = false;
  bool reopensMainWindowOnActivate = false;
  std::function<void(kernel_core::KernelCoreContainer&, const std::filesystem::path&)> openExternalPath;
  std::function<void()> checkForUpdates;
  bool quitsWhenLastWindowClosed = false;
  bool suppressSettingsWindowOnLaunch = false;
  std::optional<std::string> settingsWindowOpenArgument;
  bool appliesWindowContentIdentifiers = false;
  bool usesReadyMarkerOverlays = false;
  bool skipsSharedRootViewWiring = false;
};

}  // namespace kivo::kivo_factory
