/*
 * Ties one toast centre to the kernel's life cycle. The centre exists from construction, becomes
 * reachable as a provider at boot and is emptied at shutdown, while the about page follows
 * registration and unregistration separately.
 */
#include "PluginToast/ToastSuperPlugin.hpp"

#include "KernelCore/KernelCoreContainer.hpp"
#include "PluginToast/ToastAboutView.hpp"
#include "ProviderDocsView/DocsViewProviding.hpp"

namespace kivo::plugin_toast {

using provider_toast::ToastProviding;

ToastSuperPlugin::ToastSuperPlugin(std::string id, OverlayInstaller overlayInstaller,
                                   OverlayUninstaller overlayUninstaller)
    : id_(std::move(id)),
      center_(std::make_shared<ToastCenter>()),
      overlayInstaller_(std::move(overlayInstaller)),
      overlayUninstaller_(std::move(overlayUninstaller)) {}

kernel_core::PluginMetadata ToastSuperPlugin::metadata() const {
  return kernel_core::PluginMetadata(id_, "Toast", "Shared toast and persistent error notifications", "1.0.0",
                                     kernel_core::PluginCategory::core, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::required, {});
}

// The entry is filed under id_, the same key onUnregister removes it by; without a docs registry
// both do nothing.
void ToastSuperPlugin::onRegister(kernel_core::KernelCoreContainer& kernel) {
  if (const auto docs = kernel.resolveProvider<provider_docs_view::DocsViewProviding>())
    docs->registerAboutEntry({id_, metadata().name, [] { return ui_core::AnyView(ToastAboutView{}); }});
}

void ToastSuperPlugin::onUnregister(kernel_core::KernelCoreContainer& kernel) {
  if (const auto docs = kernel.resolveProvider<provider_docs_view::DocsViewProviding>()) docs->removeEntry(id_);
}

// Unregistering first lets this centre take the place of a provider registered earlier.
void ToastSuperPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  kernel.unregisterProvider<ToastProviding>();
  kernel.registerProvider<ToastProviding>(center_);
  if (overlayInstaller_) overlayInstaller_(kernel, center_);
}

// The notices go first, while an installed overlay is still there to follow the change.
void ToastSuperPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  center_->dismissAll();
  if (overlayUninstaller_) overlayUninstaller_(kernel);
}

}  // namespace kivo::plugin_toast
