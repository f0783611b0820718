#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace kivo::kivo_factory {
struct HostIdentity;
struct HostStatusBarConfiguration;
}  // namespace kivo::kivo_factory

namespace kivo::kivo_desktop {

// The application's status item, a StatusNotifierItem on the session bus (through Qt's tray
// icon): its menu holds the configuration's items (by default the main window, "Settings..." and
// "Quit"), and a click opens the main window. Without a status notifier watcher on the bus there
// is no item and nothing fails. Main actor.
class StatusItem {
 public:
  using OpenWindow = std::function<void(const std::string& windowID)>;

  // None when the desktop has no status area.
  static std::unique_ptr<StatusItem> install(const kivo_factory::HostIdentity& identity,
                                             const kivo_factory::HostStatusBarConfiguration& configuration,
                                             OpenWindow openWindow);
  ~StatusItem();

 private:
  StatusItem() = default;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace kivo::kivo_desktop
