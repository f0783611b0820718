#pragma once

#include <functional>
#include <memory>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginToast/ToastCenter.hpp"

namespace kivo::plugin_toast {

// Owns the toast centre and registers it under ToastProviding when it boots (the service found
// there also answers to ToastLoadingProviding). A host that draws toasts passes an installer and
// an uninstaller for its overlay; the agent server passes neither, so its centre keeps state only.
//
// The toast about page joins the documentation registry once that registry and the page exist;
// until then the register and unregister callbacks have nothing to do.
class ToastSuperPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<ToastSuperPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.toast";

  using OverlayInstaller = std::function<void(kernel_core::KernelCoreContainer&, const std::shared_ptr<ToastCenter>&)>;
  using OverlayUninstaller = std::function<void(kernel_core::KernelCoreContainer&)>;

  explicit ToastSuperPlugin(std::string id, OverlayInstaller overlayInstaller = nullptr,
                            OverlayUninstaller overlayUninstaller = nullptr);

  std::string id() const override { return id_; }
  int order() const override { return 10; }
  kernel_core::PluginMetadata metadata() const override;

  // Adds the toast about page ("Toast", under the plugin id) to the docs registry, when there is
  // one; onUnregister removes it.
  void onRegister(kernel_core::KernelCoreContainer& kernel) override;
  void onUnregister(kernel_core::KernelCoreContainer& kernel) override;
  // Unregisters ToastProviding, registers the centre (owned by this plugin) and, only after that
  // succeeded, calls the overlay installer. A failed registration propagates.
  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  // Dismisses everything, then calls the overlay uninstaller. The registration stays.
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<ToastCenter>& center() const noexcept { return center_; }

 private:
  std::string id_;
  std::shared_ptr<ToastCenter> center_;
  OverlayInstaller overlayInstaller_;
  OverlayUninstaller overlayUninstaller_;
};

}  // namespace kivo::plugin_toast
