#include "FactoryKivoACP/KernelFactory.hpp"

#include <cstdlib>
#include <variant>

#include "FactoryKivoACP/ACPBootstrapError.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"

namespace kivo::factory_kivo_acp {

using kivo_factory::HostManifest;
using kivo_factory::KernelBootstrapper;

const std::unordered_map<std::string, std::string>& KernelFactory::legacyPluginIDAliases() {
  static const std::unordered_map<std::string, std::string> aliases{
      {"com.vorlane.kivo.plugin.plugin-manager", "com.vorlane.kivo.plugin.plugin-manager"},
      {"com.vorlane.kivo.plugin.caffeinate", "Caffeinate"},
  };
  return aliases;
}

HostManifest KernelFactory::makeManifest(std::shared_ptr<const ProviderFactory> providerFactory,
                                         std::shared_ptr<const PluginFactory> pluginFactory) {
  HostManifest manifest;
  manifest.identity = kivo_factory::HostIdentity{
      .appName = "Kivo ACP",
      .loggerSubsystem = "com.vorlane.kivo",
      .mainWindowID = "kivo.main",
      .settingsWindowID = "kivo.settings",
      .accessibilityPrefix = "kivo",
      .mainWindowMinimumSize = std::nullopt,
      .settingsWindowMinimumSize = std::nullopt,
      .mainWindowDefaultSize = {1000, 760},
      .settingsWindowDefaultSize = {960, 560},
  };
  manifest.storage.stateStorePluginID = "com.vorlane.kivo.plugin.plugin-manager";
  manifest.storage.legacyDirectoryMigrations = {
      {"com.vorlane.kivo.plugin.plugin-manager", {"PluginManager"}},
      {"com.vorlane.kivo.plugin.tool-manager", {"ToolManager"}},
  };
  manifest.theme.storageDirectoryName = "com.vorlane.kivo.plugin.theme-manager";
  manifest.legacyPluginIDAliases = legacyPluginIDAliases();
  manifest.rootViewLayout = kivo_factory::RootViewLayoutConfiguration{
      .showsToolbar = false, .usesMystiqueBackground = false, .emptyStateTitle = "当前没有可显示的内容"};
  manifest.makePlugins = [pluginFactory] { return pluginFactory->makePlugins(); };
  manifest.registerProviders = [providerFactory](const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) {
    providerFactory->registerProviders(kernel);
  };
  manifest.features.opensMainWindowOnLaunch = false;
  manifest.features.suppressesMainWindowOnLaunch = true;
  manifest.features.showsSettingsToolbarButton = false;
  manifest.features.reopensMainWindowOnActivate = true;
  manifest.features.quitsWhenLastWindowClosed = false;
  manifest.features.suppressSettingsWindowOnLaunch = false;
  manifest.features.appliesWindowContentIdentifiers = true;
  manifest.features.usesReadyMarkerOverlays = false;
  manifest.features.skipsSharedRootViewWiring = true;
  return manifest;
}

platform::async::Task<std::shared_ptr<kernel_core::KernelCoreContainer>> KernelFactory::makeKernel(
    std::shared_ptr<const ProviderFactory> providerFactory, std::shared_ptr<const PluginFactory> pluginFactory) {
  KernelBootstrapper bootstrapper(makeManifest(std::move(providerFactory), std::move(pluginFactory)));
  co_await bootstrapper.boot();
  if (auto kernel = bootstrapper.kernel()) co_return kernel;
  if (const auto* failed = std::get_if<KernelBootstrapper::Failed>(&bootstrapper.state())) {
    throw ACPBootstrapError::kernelBootFailed(failed->report);
  }
  throw ACPBootstrapError::kernelBootFailed(kivo_factory::BootstrapFailureReport(
      kivo_factory::BootstrapFailureKind::unknown(), std::nullopt, std::nullopt,
      "Kernel boot returned without a ready kernel."));
}

platform::async::Task<std::shared_ptr<kernel_core::KernelCoreContainer>> makeACPKernel() {
  co_return co_await KernelFactory::makeKernel(std::make_shared<DefaultProviderFactory>(),
                                               std::make_shared<ACPPluginFactory>());
}

platform::async::Task<void> runACPServer() {
  ::setenv("KIVO_ACP_HEADLESS", "1", 1);
  auto kernel = co_await makeACPKernel();
  // Only the ACP plugin can serve standard input and output. The plugin list holds none yet, so a
  // plugin registered as "acp" can only be some other plugin, which counts as missing.
  (void)kernel->plugin("acp");
  throw ACPBootstrapError::pluginNotFound();
}

}  // namespace kivo::factory_kivo_acp
