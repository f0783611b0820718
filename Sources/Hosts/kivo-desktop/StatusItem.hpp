#pragma once

#include <memory>

namespace kivo::kivo_desktop {

class HostKernelState;

// The application's status item, a StatusNotifierItem on the session bus (through Qt's tray
// icon) held by a MenuBarHost, put up by the application delegate's status-bar controller once
// the kernel is ready. Its icon is the status-bar logo of the kernel's logo service (a placeholder
// without one), drawn again highlighted while any source reports activity through HostAppEvents'
// requestStatusBarAppearanceUpdate (from any thread) or the logo service asks for it, and whenever
// the logos change. It has no menu: activating it opens the status popover, an undecorated popup
// by the pointer (or at the top right of the primary screen) that opens at its maximum height
// (the manifest's, within the screen) and then takes its content's measured height; activating it
// again, Escape or its losing the focus closes it. Without a status notifier watcher on the bus
// there is no item and nothing fails. Main actor.
class StatusItem {
 public:
  // None when the manifest asks for no status item or the desktop has no status area.
  static std::unique_ptr<StatusItem> install(std::shared_ptr<HostKernelState> kernel);
  ~StatusItem();

  // Opens the popover, or closes it when it is open.
  void togglePopover();
  bool isPopoverShown() const;

  struct Parts;

 private:
  StatusItem() = default;
  std::shared_ptr<Parts> parts_;
};

}  // namespace kivo::kivo_desktop
