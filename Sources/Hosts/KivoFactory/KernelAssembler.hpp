#pragma once

#include <memory>

#include "KivoFactory/HostManifest.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::provider_storage {
class StorageProviding;
}

namespace kivo::kivo_factory {

// Turns a host manifest into a started kernel, in a fixed order that later steps rely on: kernel and
// storage service, infrastructure migrations, the host's default services, the manifest's own
// services, the plugin list and its data migrations, the asynchronous start, and the manifest's
// kernel wiring. Main actor only.
struct KernelAssembler {
  KernelAssembler() = delete;

  // The started kernel (running); an error of default registration, of the manifest's
  // registerProviders or of the start propagates unchanged.
  static platform::async::Task<std::shared_ptr<kernel_core::KernelCoreContainer>> assemble(HostManifest manifest);

  // The host's default services, and the kernel's enabled-state store on the storage service's
  // directory for the manifest's state-store plugin. Throws the first registration error.
  static void registerDefaultServices(const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel,
                                      const HostManifest& manifest,
                                      const std::shared_ptr<provider_storage::StorageProviding>& storage);

  // Puts the toolbar, activity-bar and content views into the root view's regions, and shows the
  // activity bar again whenever its entries change (until cancelRootViewObservers).
  static void wireRootView(kernel_core::KernelCoreContainer& kernel);
  // Ends the activity-bar observation that wireRootView made for the kernel; harmless when none.
  static void cancelRootViewObservers(const kernel_core::KernelCoreContainer& kernel);

  // Selects the settings service's first entry unless it is already the selected one.
  static void selectInitialSettingsEntry(kernel_core::KernelCoreContainer& kernel);
};

}  // namespace kivo::kivo_factory
