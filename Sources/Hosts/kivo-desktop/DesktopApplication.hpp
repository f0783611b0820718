#pragma once

#include <QObject>
#include <QRect>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoDesktopShell/HostMenuBar.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoDesktopShell/HostWindowSystem.hpp"
#include "KivoUICore/ViewGraph.hpp"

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
class StatusBarController;
class HostAppDelegate;
class HostKernelState;
class QtHostApplication;
class QtHostWindow;
class SingleInstance;

// The desktop application: one bootstrapper over the desktop manifest, the application delegate
// that it tells what happens to the application (launch, URLs, reopen, activation, the last window
// closing, the end), the windows that follow the bootstrapper (loading screen, failure screen,
// workbench or settings) and open through the shared window opener, and the end of the process,
// which winds the kernel down and exits with 0 whether it comes from a signal, Quit or the last
// window closing. Main actor (Qt's GUI thread).
class DesktopApplication final : public QObject {
 public:
  // The main window is a single window, or a window group: then a request for the main window
  // while it is on screen (a later launch without URLs, the status item's row) opens another one
  // over the same kernel, and a closed one of those others goes with its content.
  // How long the end of the process (and a restart) waits for the files written in the background
  // (Platform/Paths' BackgroundWriter) to reach the disk.
  static constexpr std::chrono::milliseconds writesAtExitLimit{5000};

  explicit DesktopApplication(HostMainWindowScene scene = HostMainWindowScene::singleWindow);
  ~DesktopApplication() override;

  // The launch: the main window opens (unless the manifest keeps it hidden at launch), the delegate
  // runs its launch sequence, and the URLs given on the command line follow.
  void launch(const QStringList& urls);
  // Opens (or raises) the main window; the boot starts when it is first shown.
  void showMainWindow();
  // Opens (or raises) the settings window.
  void showSettingsWindow();
  // Winds the kernel down and ends Qt's loop with `status`. Later calls do nothing.
  void terminate(const std::string& reason, int status = 0);
  // Starts a new instance of the program with the same arguments, once the files this one wrote are
  // on disk, then ends this one.
  void restart();

  // What a later launch handed over: its URLs (an absolute path is a folder to open), or none for
  // an activate, which is a reopen (the delegate brings a hidden main window back, else the main
  // window opens).
  void handOver(const QStringList& urls);
  // The session's instance, given up before a restart.
  void setInstance(std::unique_ptr<SingleInstance> instance);

  ui_qt::ViewWindow* mainWindow() const { return window_.get(); }

 private:
  void openWindow(const std::string& id);
  // The main window's content: the root view over the kernel under the menu bar.
  ui_core::AnyView mainWindowContent();
  // One more main window of the window group, made and shown.
  void openAnotherMainWindow();
  // Destroys the window group's other main windows that are off the screen, with their bridge hosts.
  void releaseHiddenGroupWindows();
  void lastWindowMayHaveClosed();
  // Destroys the settings window the user closed, with everything its pages made, and hands the
  // memory they held back to the system. Not from inside the window's own events.
  void releaseSettingsWindow();
  void confirmOpenProject(kernel_core::KernelCoreContainer& kernel, const std::filesystem::path& folder);
  // What the host adds to the plugins' menus: Settings..., Check for Updates... and Quit.
  HostMenuActions menuActions();
  // The menus go to the desktop's global menu bar where it has one; the window's own bar otherwise.
  void exportGlobalMenu();
  HostFailureActions failureActions();
  std::unique_ptr<ui_qt::ViewWindow> makeWindow(ui_core::AnyView root, const std::string& id, const std::string& title,
                                                kivo_factory::Size size, const std::optional<kivo_factory::Size>& minimum);
  static void present(ui_qt::ViewWindow& window);
  std::filesystem::path dataRoot() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper_;
  std::shared_ptr<HostKernelState> state_;
  std::unique_ptr<DesktopWorkbench> workbench_;
  std::unique_ptr<ui_qt::ViewWindow> window_;
  HostMainWindowScene scene_;
  HostWindowGroupIDs groupIDs_;
  // The window group's main windows besides window_, each with its bridge host (one of bridgeHosts_).
  struct GroupWindow {
    std::unique_ptr<ui_qt::ViewWindow> window;
    ui_core::NativeViewHost* bridgeHost = nullptr;
    std::string id;
  };
  std::vector<GroupWindow> groupWindows_;
  std::unique_ptr<ui_qt::ViewWindow> settingsWindow_;
  // Where the closed settings window stood: the next one opens there.
  QRect settingsGeometry_;
  // The settings window's bridge host, one of bridgeHosts_.
  ui_core::NativeViewHost* settingsBridgeHost_ = nullptr;
  std::shared_ptr<QtHostApplication> application_;
  std::shared_ptr<HostAppDelegate> delegate_;
  std::shared_ptr<const std::function<void(const std::string&)>> openAction_;
  std::vector<std::unique_ptr<ui_core::NativeViewHost>> bridgeHosts_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<GlobalMenu> globalMenu_;
  bool followsMenuRegistrar_ = false;
  bool exportingGlobalMenu_ = false;
  // The delegate's status-bar controller, which the delegate owns for the application's life.
  StatusBarController* statusBar_ = nullptr;
  bool terminating_ = false;
  // Whether the memory the boot freed is to be given back (once, a while after the first ready state).
  bool bootMemoryReleaseScheduled_ = false;
};

}  // namespace kivo::kivo_desktop
