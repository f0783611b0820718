#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "KivoDesktopShell/HostBootstrapFailureView.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/ObservableObject.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_desktop {

// The bootstrapper's state for views: every state the bootstrapper assigns is published, so the
// windows that observe it are evaluated again. Main actor.
class HostKernelState final : public ui_core::ObservableObject {
 public:
  // Follows `bootstrapper` for the bootstrapper's life (it calls back only while this object lives).
  static std::shared_ptr<HostKernelState> follow(std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper);

  const kivo_factory::KernelBootstrapper::State& state() const { return state_; }
  const std::shared_ptr<kivo_factory::KernelBootstrapper>& bootstrapper() const { return bootstrapper_; }

  // Starts the boot unless it is under way or done (idle or failed only), on the main actor.
  void boot();
  // Boots again after a failure.
  void retry();

 private:
  std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper_;
  kivo_factory::KernelBootstrapper::State state_;
};

// Which window a HostRootWindowView fills: how its ready content is marked for assistive
// technologies (prefix + ".main.ready", "<app> main window ready"; ".settings.ready" and "<app>
// settings window ready"), named in the log, and which window bridges it carries (the main window:
// the opener's capture, the toolbar placement and the minimum size once ready; the settings
// window: its title).
struct HostWindowRole {
  std::string readySuffix;
  std::string readyLabelSuffix;
  std::string screenName;
  bool isSettings = false;
  static HostWindowRole main() { return {".main.ready", " main window ready", "the workbench", false}; }
  static HostWindowRole settings() { return {".settings.ready", " settings window ready", "the settings", true}; }
};

// A window's content over the kernel: the loading screen while the kernel is idle or booting (the
// boot starts when the window appears), the failure screen with its retry when it failed, and the
// window's own content once it is ready, with the role's ready marker.
class HostRootWindowView {
 public:
  using MakeContent = std::function<ui_core::AnyView(kernel_core::KernelCoreContainer&)>;

  HostRootWindowView(std::shared_ptr<HostKernelState> kernel, MakeContent makeContent, std::filesystem::path dataDirectory,
                     HostFailureActions failureActions, HostWindowRole role = HostWindowRole::main());

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::shared_ptr<HostKernelState> kernel_;
  MakeContent makeContent_;
  std::filesystem::path dataDirectory_;
  HostFailureActions failureActions_;
  HostWindowRole role_;
};

// What the desktop says, written at a window's root: the colour scheme of the selected chrome
// theme (the system's while no catalog is registered or the theme follows the system) and the
// system's reduce-motion setting. Evaluated again on every theme or appearance change.
struct HostWindowEnvironment {
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The colour scheme the windows are drawn in now: the selected chrome theme's, or the system's
// while no catalog is registered (KivoUIThemeRegistry::shared() tells each change).
ui_core::ColorScheme hostWindowColorScheme();

// The settings window's ready content: the settings service's view, or the "No settings" empty
// state without a service; with the manifest's content identifiers flag it carries prefix +
// ".settings.window".
ui_core::AnyView makeHostSettingsContent(kernel_core::KernelCoreContainer& kernel);
ui_core::AnyView makeHostSettingsContent(kernel_core::KernelCoreContainer& kernel, const kivo_factory::HostManifest& manifest);

// The main window's content, the first that applies: the manifest's main-view maker's view, the
// root-view service's composed view, or the "No content" empty state ("square.dashed") with the
// identifier prefix + ".main.window".
ui_core::AnyView makeHostMainContent(kernel_core::KernelCoreContainer& kernel, const kivo_factory::HostManifest& manifest);

class HostMainContentModel;

// The ready main window's content: makeHostMainContent() kept in view state and assembled again
// when the view appears and whenever a plugin is switched on or off (a plugin unloaded changes
// nothing); each assembly has a new identity, so the content's view state goes with it. It stands
// on the active chrome theme's background decoration, held at the manifest's minimum main size,
// in the kernel's theme service's theme.
struct HostMainContentView {
  std::shared_ptr<kernel_core::KernelCoreContainer> kernel;
  std::shared_ptr<const kivo_factory::HostManifest> manifest;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_desktop
