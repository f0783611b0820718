#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}
namespace kivo::kivo_factory {
class KernelBootstrapper;
}
namespace kivo::provider_root_view {
class RootViewProviding;
}

namespace kivo::workbench_preview {

// The workbench window on the agent server's kernel, for screenshots and tests: the server's
// services and plugin list with every catalogue theme, the root view wired to the toolbar,
// activity bar, rail, content and trailing pane, a few sample contributions so that every region
// shows something, and the pane widths kept in a file of its own data folder. Everything lives
// under one data root: the XDG data, config and cache homes are moved below it before the boot.
// Main actor.
class PreviewWorkbench {
 public:
  // The ids the preview's contributions go by.
  static constexpr const char* storageFolder = "com.vorlane.kivo.preview";
  static constexpr const char* paneWidthsFile = "pane-widths.plist";
  static constexpr const char* railWidthOwner = "kivo-preview.rail";
  static constexpr const char* trailingWidthOwner = "kivo-preview.trailing";
  static constexpr const char* themesEntry = "kivo-preview.themes";
  static constexpr const char* workbenchEntry = "kivo-preview.workbench";
  static constexpr const char* docsEntry = "kivo-preview.docs";

  // Points the XDG homes into `dataRoot` (made private when missing). Before the boot.
  static void useDataRoot(const std::filesystem::path& dataRoot);
  // A new private data root under the user's temporary folder.
  static std::filesystem::path makeFreshDataRoot();

  struct BootOptions {
    // A desktop host's bottom panel with the terminal switched on (it is off by default), so the
    // content footer shows the Terminal tab running the user's shell.
    bool terminalPanel = false;
  };
  // Boots the kernel and wires the window's regions; throws when the boot fails.
  static platform::async::Task<std::shared_ptr<PreviewWorkbench>> boot(BootOptions options);
  static platform::async::Task<std::shared_ptr<PreviewWorkbench>> boot() { return boot(BootOptions{}); }
  // Stops the plugins; the workbench is not used afterwards.
  platform::async::Task<void> shutdown();

  const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel() const { return kernel_; }
  const std::shared_ptr<provider_root_view::RootViewProviding>& rootViewProvider() const { return root_; }
  // The window's content: the root view service's composed view.
  ui_core::AnyView rootView() const;
  // The file the rail and trailing-pane widths are kept in.
  std::filesystem::path paneWidthsPath() const;
  // Applies a theme of the theme service by id (as the theme page does); false for an unknown id.
  bool selectTheme(const std::string& themeID);
  // Shows the activity-bar entry with `id` (its content in the content area).
  void activate(const std::string& entryID);

  ~PreviewWorkbench();
  PreviewWorkbench();

 private:
  void wire(const BootOptions& options);

  std::unique_ptr<kivo_factory::KernelBootstrapper> bootstrapper_;
  std::shared_ptr<kernel_core::KernelCoreContainer> kernel_;
  std::shared_ptr<provider_root_view::RootViewProviding> root_;
  std::vector<std::shared_ptr<platform::observation::ObservationHandle>> handles_;
  std::filesystem::path storage_;
};

}  // namespace kivo::workbench_preview
