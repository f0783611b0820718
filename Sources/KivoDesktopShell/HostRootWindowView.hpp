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

// The main window's content: the loading screen while the kernel is idle or booting (the boot
// starts when the window appears), the failure screen with its retry when it failed, and the
// workbench once it is ready, marked for assistive technologies with prefix + ".main.ready".
class HostRootWindowView {
 public:
  using MakeContent = std::function<ui_core::AnyView(kernel_core::KernelCoreContainer&)>;

  HostRootWindowView(std::shared_ptr<HostKernelState> kernel, MakeContent makeContent, std::filesystem::path dataDirectory,
                     HostFailureActions failureActions);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::shared_ptr<HostKernelState> kernel_;
  MakeContent makeContent_;
  std::filesystem::path dataDirectory_;
  HostFailureActions failureActions_;
};

}  // namespace kivo::kivo_desktop
