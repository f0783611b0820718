#pragma once

#include <QObject>

#include <memory>
#include <string>

namespace kivo::kivo_factory {
class KernelBootstrapper;
}
namespace kivo::ui_qt {
class ViewWindow;
}

namespace kivo::kivo_desktop {

class DesktopWorkbench;
class HostKernelState;

// The desktop application: one bootstrapper over the desktop manifest, the main window that
// follows it (loading screen, failure screen, workbench) and the end of the process, which winds
// the kernel down and exits with 0 whether it comes from a signal, Quit or the last window closing.
// Main actor (Qt's GUI thread).
class DesktopApplication final : public QObject {
 public:
  DesktopApplication();
  ~DesktopApplication() override;

  // Opens (or raises) the main window; the boot starts when it is first shown.
  void showMainWindow();
  // Winds the kernel down and ends Qt's loop with `status`. Later calls do nothing.
  void terminate(const std::string& reason, int status = 0);
  // Starts a new instance of the program with the same arguments, then ends this one.
  void restart();

  ui_qt::ViewWindow* mainWindow() const { return window_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper_;
  std::shared_ptr<HostKernelState> state_;
  std::unique_ptr<DesktopWorkbench> workbench_;
  std::unique_ptr<ui_qt::ViewWindow> window_;
  bool terminating_ = false;
};

}  // namespace kivo::kivo_desktop
