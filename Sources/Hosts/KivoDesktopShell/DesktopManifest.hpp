#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KivoDesktopShell/HostMenuBar.hpp"
#include "KivoFactory/HostManifest.hpp"
#include "KivoUICore/AnyView.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}
namespace kivo::kivo_factory {
class KernelBootstrapper;
}

namespace kivo::kivo_desktop {

// The desktop application's host: the agent server's services and plugin list (the same factories
// as kivo-acp) with the root-view and bottom-panel plugins and the terminal on, the desktop's
// identity, every catalogue theme, the shared root-view wiring with the chat column and the theme
// settings page, and the desktop's appearance settings.
kivo_factory::HostManifest makeDesktopManifest();
// The desktop's own data folder (below the data root) and the id of its theme settings page.
inline constexpr const char* desktopStorageFolder = "com.vorlane.kivo.desktop";
inline constexpr const char* themesSettingsEntryID = "com.vorlane.kivo.desktop.themes";

class HostKernelState;

// The workbench shown in the main window once the kernel is ready (the selected theme follows the
// theme service into the view library, and the window shows the main content, HostMainContentView),
// and the window's menu bar, which is there in every state of the kernel. Main actor.
class DesktopWorkbench {
 public:
  // The content is assembled from `manifest` (the desktop manifest when none is given).
  explicit DesktopWorkbench(std::string appName = "Kivo", HostMenuActions actions = {},
                            std::shared_ptr<const kivo_factory::HostManifest> manifest = nullptr)
      : appName_(std::move(appName)), actions_(std::move(actions)), manifest_(std::move(manifest)) {}
  ui_core::AnyView makeContent(kernel_core::KernelCoreContainer& kernel);
  // The commands of `kernel` (none: of no kernel yet) for the menu bar.
  std::shared_ptr<HostCommandMenuModel> menus(kernel_core::KernelCoreContainer* kernel);
  const std::string& appName() const { return appName_; }
  const HostMenuActions& actions() const { return actions_; }
  bool showsMenuBar() const { return showsMenuBar_; }
  ~DesktopWorkbench();
  // Off where the desktop's global menu bar shows the menus instead (set before the window is
  // shown); their shortcuts stay.
  void setShowsMenuBar(bool shows) { showsMenuBar_ = shows; }

 private:
  std::string appName_;
  HostMenuActions actions_;
  std::shared_ptr<const kivo_factory::HostManifest> manifest_;
  std::vector<std::shared_ptr<platform::observation::ObservationHandle>> handles_;
  std::shared_ptr<HostCommandMenuModel> menus_;
  std::shared_ptr<HostCommandMenuModel> idleMenus_;
  const kernel_core::KernelCoreContainer* wired_ = nullptr;
  bool showsMenuBar_ = true;
};

// A window's content (the main window's, the settings window's) under the window's menu bar (or,
// where the desktop's global menu bar shows the menus, with only their shortcuts) from its first
// frame: before the kernel is ready the application menu holds Check for Updates... (when the
// manifest has it), Settings... and Quit, and the plugins' menus join once it is ready. The
// workbench outlives the window.
struct HostMenuBarFrame {
  std::shared_ptr<HostKernelState> kernel;
  DesktopWorkbench* workbench = nullptr;
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// Ends the kernel the way the agent server does at its end: the plugins stop, so that the stores
// write out what they hold, and the tool-call history still held in memory goes to disk.
platform::async::Task<void> windDownKernel(kivo_factory::KernelBootstrapper& bootstrapper);

}  // namespace kivo::kivo_desktop
