#pragma once

#include <functional>
#include <memory>
#include <string>

#include "KivoDesktopShell/HostMenuBar.hpp"

class QObject;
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
  // Registers the menus for `window` without waiting on the registrar: `exported` runs later on
  // the main thread with the menu, or with none when no registrar runs (none is started), it does
  // not answer in time, or the bus refuses the object or the registration. Nothing runs once
  // `context` is gone.
  static void exportFor(QObject* context, QWindow& window, std::shared_ptr<HostKernelState> kernel, std::string appName,
                        HostMenuActions actions, std::function<void(std::unique_ptr<GlobalMenu>)> exported);
  // Registers the same menus for one more window of the application (the settings window), so
  // that the desktop's bar shows them while that window is active. Does not wait on the registrar.
  void addWindow(QObject* context, QWindow& window);
  ~GlobalMenu();

  struct Parts;

 private:
  GlobalMenu() = default;
  static std::unique_ptr<GlobalMenu> finishExport(std::shared_ptr<Parts> parts, std::shared_ptr<HostKernelState> kernel);
  std::shared_ptr<Parts> parts_;
};

}  // namespace kivo::kivo_desktop
