#include "FactoryKivoACP/KernelFactory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <variant>

#include "FactoryKivoACP/ACPBootstrapError.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "Platform/Async/RunLoop.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginACP/PluginACP.hpp"
#include "ProviderACP/StdioTransport.hpp"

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

namespace {

// How long the end of input may take to wind down before the process ends regardless.
constexpr auto endOfInputDrainLimit = std::chrono::seconds(5);
// How long queued work may take to settle before the plugins are stopped.
constexpr auto endOfInputQuietLimit = std::chrono::seconds(2);

// The protocol channel on descriptors of its own, closed in child processes; standard input then
// reads nothing and standard output goes to standard error. So no child process inherits the
// client's channel, and nothing but the transport's protocol lines can reach the client.
std::shared_ptr<provider_acp::StdioTransport> makeProtocolTransport() {
  const int input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  const int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input < 0 || output < 0 || empty < 0) {
    for (const int fd : {input, output, empty}) {
      if (fd >= 0) ::close(fd);
    }
    return std::make_shared<provider_acp::StdioTransport>();
  }
  ::dup2(empty, STDIN_FILENO);
  ::close(empty);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  return std::make_shared<provider_acp::StdioTransport>(input, output);
}

// Lets the work already queued on the main actor run, with what it queues and hands to other
// threads in turn (a prompt turn's hops to the worker pool, say), until the loop has been quiet
// for a few rounds or `limit` has passed. Pending timers, such as a turn's watchdog, and turns
// waiting on the network are not waited for.
platform::async::Task<void> drainMainActor(platform::async::Duration limit) {
  using namespace std::chrono_literals;
  const auto loop = std::dynamic_pointer_cast<platform::async::RunLoop>(platform::async::MainActor::executor());
  const auto deadline = platform::async::deadlineAfter(platform::async::ContinuousClock::now(), limit);
  for (int quietRounds = 0; quietRounds < 3 && platform::async::ContinuousClock::now() < deadline;) {
    if (!loop) {
      co_await platform::async::yieldNow();
      ++quietRounds;
    } else if (loop->hasOutstandingWork()) {
      quietRounds = 0;
      co_await platform::async::sleepFor(1ms);
    } else {
      ++quietRounds;
      co_await platform::async::sleepFor(2ms);
    }
  }
}

// The client has closed its input (we are on the main actor): the work already queued runs, the
// plugins shut down so that stores write out what they hold, then the process ends with status 0.
// It ends without running static destructors, which would race with worker threads still alive;
// should the wind-down hang, a timer ends the process all the same.
platform::async::Task<void> endAfterInput(std::weak_ptr<kernel_core::KernelCoreContainer> weakKernel) {
  co_await drainMainActor(endOfInputQuietLimit);
  if (auto kernel = weakKernel.lock()) {
    kernel_core::KernelLifecycleTimeout timeouts;
    timeouts.shutdown = endOfInputDrainLimit;
    try {
      co_await kernel->stopPluginsAsync(timeouts);
    } catch (...) {
      // A plugin that fails to stop does not change how the process ends.
    }
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

platform::async::Task<void> runACPServer() {
  ::setenv("KIVO_ACP_HEADLESS", "1", 1);
  auto kernel = co_await makeACPKernel();
  auto plugin = std::dynamic_pointer_cast<plugin_acp::PluginACP>(kernel->plugin("acp"));
  if (!plugin) throw ACPBootstrapError::pluginNotFound();
  std::weak_ptr<kernel_core::KernelCoreContainer> weakKernel = kernel;
  plugin->onEOF = [weakKernel] {
    std::thread([] {
      std::this_thread::sleep_for(endOfInputDrainLimit * 2);
      std::_Exit(0);
    }).detach();
    (void)platform::async::spawn(endAfterInput(weakKernel));
  };
  plugin->startACPServer(makeProtocolTransport());
}

}  // namespace kivo::factory_kivo_acp
