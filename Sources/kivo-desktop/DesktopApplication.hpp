#pragma once

#include <QObject>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "KivoDesktopShell/HostMenuBar.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}
namespace kivo::kivo_factory {
class KernelBootstrapper;
}
namespace kivo::ui_qt {
class ViewWindow;
}

namespace kivo::kivo_desktop {

class DesktopWorkbench;
class GlobalMenu;
class HostExternalRequests;
class HostKernelState;
class SingleInstance;
class StatusItem;

// The desktop application: one bootstrapper over the desktop manifest, the main window that
// follows it (loading screen, failure screen, workbench) and the end of the process, which winds
// the kernel down and exits with 0 whether it comes from a signal, Quit or the last window closing.
// Main actor (Qt's GUI thread).
class DesktopApplication final : public QObject {
 public:
  DesktopApplication();
  ~DesktopApplication() override;

  // Shows the status item when the manifest asks for one and the desktop has a status area.
  void installStatusItem();
  // Opens (or raises) the main window; the boot starts when it is first shown.
  void showMainWindow();
  // Opens (or raises) the settings window, selecting `entryID` once the kernel is ready.
  void showSettingsWindow(std::optional<std::string> entryID);
  // Winds the kernel down and ends Qt's loop with `status`. Later calls do nothing.
  void terminate(const std::string& reason, int status = 0);
  // Starts a new instance of the program with the same arguments, then ends this one.
  void restart();

  // URLs the application was opened with, at launch or by a later launch; none: an activate,
  // which shows the main window again.
  void open(const QStringList& urls);
  // The session's instance, given up before a restart.
  void setInstance(std::unique_ptr<SingleInstance> instance);

  ui_qt::ViewWindow* mainWindow() const { return window_.get(); }

 private:
  void confirmOpenProject(kernel_core::KernelCoreContainer& kernel, const std::filesystem::path& folder);
  // What the host adds to the plugins' menus: Settings..., Check for Updates... and Quit.
  HostMenuActions menuActions();
  // The menus go to the desktop's global menu bar where it has one; the window's own bar otherwise.
  void exportGlobalMenu();
  HostFailureActions failureActions();
  std::unique_ptr<ui_qt::ViewWindow> makeWindow(HostRootWindowView root, const std::string& title, kivo_factory::Size size,
                                                const std::optional<kivo_factory::Size>& minimum);
  static void present(ui_qt::ViewWindow& window);
  std::filesystem::path dataRoot() const;
  void selectPendingSettingsEntry(kernel_core::KernelCoreContainer& kernel);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper_;
  std::shared_ptr<HostKernelState> state_;
  std::unique_ptr<DesktopWorkbench> workbench_;
  std::unique_ptr<ui_qt::ViewWindow> window_;
  std::unique_ptr<ui_qt::ViewWindow> settingsWindow_;
  std::optional<std::string> pendingSettingsEntry_;
  platform::notifications::ObserverToken settingsRequests_;
  std::shared_ptr<HostExternalRequests> requests_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<StatusItem> statusItem_;
  std::unique_ptr<GlobalMenu> globalMenu_;
  bool terminating_ = false;
};

}  // namespace kivo::kivo_desktop
