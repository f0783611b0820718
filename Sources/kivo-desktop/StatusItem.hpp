#pragma once

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kivo::kivo_desktop {

class HostKernelState;

// The application's status item, a StatusNotifierItem on the session bus (through Qt's tray
// icon), put up by the application delegate's status-bar controller once the kernel is ready. Its
// icon is the status-bar logo of the kernel's logo service (a placeholder without one), drawn
// again highlighted while any source reports activity through HostAppEvents'
// requestStatusBarAppearanceUpdate (from any thread) or the logo service asks for it, and whenever
// the logos change. Its menu holds the configuration's items (by default the main window,
// "Settings..." and "Quit", whose windows open through HostWindowOpener) and the ready kernel's
// plugin command menus ("View" and the top-level groups) as submenus, rebuilt whenever a group is
// registered or removed. Activating the item opens the status popover, an undecorated popup by the
// pointer (or at the top right of the primary screen), sized to its content within the screen;
// activating it again, Escape or its losing the focus closes it. Without a status notifier watcher
// on the bus there is no item and nothing fails. Main actor.
class StatusItem {
 public:
  // None when the manifest asks for no status item or the desktop has no status area.
  static std::unique_ptr<StatusItem> install(std::shared_ptr<HostKernelState> kernel);
  ~StatusItem();

  // Opens the popover, or closes it when it is open.
  void togglePopover();

  struct Parts;

 private:
  StatusItem() = default;
  std::shared_ptr<Parts> parts_;
};

}  // namespace kivo::kivo_desktop
