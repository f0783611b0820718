#pragma once

#include <memory>
#include <string>

#include "KivoDesktopShell/HostMenuBar.hpp"

class QWindow;

namespace kivo::kivo_desktop {

class HostKernelState;

// The menu bar exported to a desktop that shows the application's menus in its own global menu
// bar: the menus of buildHostMenus (the application menu before the kernel is ready, then the
// plugins' menus too, rebuilt at every group change) served over the session bus as
// com.canonical.dbusmenu and registered for the window with com.canonical.AppMenu.Registrar.
// Without a registrar there is none and the window keeps its own menu bar. Main actor.
class GlobalMenu {
 public:
  // Whether the session bus has an application-menu registrar now.
  static bool registrarAvailable();
  // None without a registrar, or when the bus refuses the object or the registration.
  static std::unique_ptr<GlobalMenu> exportFor(QWindow& window, std::shared_ptr<HostKernelState> kernel, std::string appName,
                                               HostMenuActions actions);
  ~GlobalMenu();

  struct Parts;

 private:
  GlobalMenu() = default;
  std::shared_ptr<Parts> parts_;
};

}  // namespace kivo::kivo_desktop
