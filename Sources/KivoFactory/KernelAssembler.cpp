#include "KivoFactory/KernelAssembler.hpp"

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/KernelLifecycleTimeout.hpp"
#include "KivoFactory/FactoryLog.hpp"
#include "KivoFactory/HostPluginMigration.hpp"
#include "ProviderDiskCache/DefaultDiskCacheProvider.hpp"
#include "ProviderPluginControl/DefaultPluginControlling.hpp"
#include "ProviderPluginManaging/DefaultPluginManager.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ProviderStorage/PluginEnabledStateStore.hpp"
#include "ProviderToast/DefaultToastProviding.hpp"

namespace kivo::kivo_factory {

using kernel_core::KernelCoreContainer;
using provider_plugin_control::DefaultPluginControlling;
using provider_plugin_control::PluginControlling;
using provider_plugin_managing::DefaultPluginManager;
using provider_plugin_managing::PluginManaging;
using provider_storage::StorageProviding;

void KernelAssembler::registerDefaultServices(const std::shared_ptr<KernelCoreContainer>& kernel,
                                              const HostManifest& manifest,
                                              const std::shared_ptr<StorageProviding>& storage) {
  kernel->registerProvider<StorageProviding>(storage);
  kernel->setStateStore(std::make_shared<provider_storage::PluginEnabledStateStore>(
      storage->directory(manifest.storage.stateStorePluginID)));
  kernel->registerProvider<provider_disk_cache::DiskCacheProviding>(
      provider_disk_cache::DefaultDiskCacheProvider::make());
  kernel->registerProvider<provider_toast::ToastProviding>(std::make_shared<provider_toast::DefaultToastProviding>());
  kernel->registerProvider<PluginControlling>(std::make_shared<DefaultPluginControlling>(kernel));
  auto controlling = kernel->resolveProvider<PluginControlling>();
  if (!controlling) controlling = std::make_shared<DefaultPluginControlling>(kernel);
  kernel->registerProvider<PluginManaging>(DefaultPluginManager::make(kernel, controlling));
}

platform::async::Task<std::shared_ptr<KernelCoreContainer>> KernelAssembler::assemble(HostManifest manifest) {
  auto kernel = std::make_shared<KernelCoreContainer>();
  kernel->setLegacyPluginIDAliases(manifest.legacyPluginIDAliases);

  auto storage = std::make_shared<provider_storage::DefaultStorageProvider>(manifest.storage.dataRootOverride());
  HostPluginMigration::migrateInfrastructure(*storage, manifest.storage.legacyDirectoryMigrations, assemblerLog());

  registerDefaultServices(kernel, manifest, storage);
  if (manifest.registerProviders) manifest.registerProviders(kernel);

  auto plugins = manifest.filteredPlugins();
  HostPluginMigration::migratePlugins(plugins, *storage, assemblerLog());

  co_await kernel->startPluginsAsync(plugins, kernel_core::KernelLifecycleTimeout::standard);
  assemblerLog().info("Kernel started with ", platform::log::pub(static_cast<long long>(plugins.size())), " plugins");

  if (manifest.wireKernel) manifest.wireKernel(kernel);
  co_return kernel;
}

}  // namespace kivo::kivo_factory
