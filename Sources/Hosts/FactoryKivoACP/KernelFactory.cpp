#include "FactoryKivoACP/KernelFactory.hpp"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "FactoryKivoACP/ACPBootstrapError.hpp"
#include "FactoryKivoACP/ProtocolChannel.hpp"
#include "FactoryKivoACP/TerminationSignals.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/RunLoop.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginACP/ACPProtocolHandler.hpp"
#include "PluginACP/ACPStartupTransport.hpp"
#include "PluginACP/PluginACP.hpp"
#include "PluginMCP/MCPPlugin.hpp"
#include "ProviderACP/StdioTransport.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "WorkbenchRootView/WorkbenchLayoutConfiguration.hpp"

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

void KernelFactory::wireChatSection(kernel_core::KernelCoreContainer& kernel) {
  const auto chatSection = kernel.resolveProvider<provider_chat_section::ChatSectionProviding>();
  if (!chatSection) return;
  const auto conversations = kernel.resolveProvider<provider_conversation::ConversationManaging>();
  if (!conversations) return;
  chatSection->bind(*conversations);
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
  manifest.rootViewLayout = workbench_root_view::RootViewLayoutConfiguration::defaultConfiguration();
  manifest.makeRootViewProvider = [providerFactory] { return providerFactory->makeRootViewProvider(); };
  manifest.makePlugins = [pluginFactory] { return pluginFactory->makePlugins(); };
  manifest.registerProviders = [providerFactory](const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) {
    providerFactory->registerProviders(kernel);
  };
  manifest.wireKernel = [](const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) {
    wireChatSection(*kernel);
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
  throw ACPBootstrapError::kernelBootFailed(
      kivo_factory::BootstrapFailureReport(kivo_factory::BootstrapFailureKind::unknown(), std::nullopt, std::nullopt,
                                           "Kernel boot returned without a ready kernel."));
}

platform::async::Task<void> KernelFactory::writeOutToolCallHistory(kernel_core::KernelCoreContainer& kernel) {
  const auto manager = std::dynamic_pointer_cast<provider_tool_manager::DefaultToolManagerProviding>(
      kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>());
  if (!manager) co_return;
  if (const auto store = manager->recordStore()) co_await store->stopFlushLoop();
}

platform::async::Task<std::shared_ptr<kernel_core::KernelCoreContainer>> makeACPKernel() {
  co_return co_await KernelFactory::makeKernel(std::make_shared<DefaultProviderFactory>(),
                                               std::make_shared<ACPPluginFactory>());
}

namespace {

using platform::log::pub;

// The wind-down waits for queued work as long as some of it gets done: it gives up (logged) only
// when the outstanding work has not dropped below its lowest count for this long (work that hangs;
// a periodic task coming and going does not count as progress), or after the second limit in all.
constexpr auto windDownStallLimit = std::chrono::seconds(10);
constexpr auto windDownDrainLimit = std::chrono::seconds(60);
// A main actor that runs no posted job for this long during the wind-down is stuck: the watchdog
// ends the process (logged).
constexpr auto windDownHangLimit = std::chrono::seconds(30);

const platform::log::Logger& serverLog() {
  static const platform::log::Logger logger("com.vorlane.kivo.factory", "server");
  return logger;
}

// The protocol channel on close-on-exec descriptors of its own (see ProtocolChannel.hpp); a
// failure to move it fails the boot.
std::shared_ptr<provider_acp::StdioTransport> makeProtocolTransport() {
  const ProtocolChannel channel = moveProtocolChannel();
  return std::make_shared<provider_acp::StdioTransport>(channel.input, channel.output);
}

// How long the main actor has gone without running a posted job, as seen by the one who asks.
class ProgressWatch {
 public:
  explicit ProgressWatch(std::shared_ptr<platform::async::RunLoop> loop)
      : loop_(std::move(loop)), seen_(loop_->completedJobs()), since_(std::chrono::steady_clock::now()) {}

  std::chrono::steady_clock::duration idleFor() {
    const auto now = std::chrono::steady_clock::now();
    if (const auto done = loop_->completedJobs(); done != seen_) {
      seen_ = done;
      since_ = now;
    }
    return now - since_;
  }

 private:
  std::shared_ptr<platform::async::RunLoop> loop_;
  std::uint64_t seen_;
  std::chrono::steady_clock::time_point since_;
};

[[noreturn]] void endProcess() {
  std::fflush(nullptr);
  // Without running static destructors, which would race with worker threads still alive.
  std::_Exit(0);
}

// Ends the serving process once the client's input has ended or a termination signal came: no more
// requests are read, every running prompt is cancelled (its request answered "cancelled"), MCP
// servers still connecting are given up, the work already queued runs to its end (answers,
// conversations being created, state writes), the plugins shut down so that the stores write out
// what they hold, and the process exits with 0.
class ServerWindDown : public std::enable_shared_from_this<ServerWindDown> {
 public:
  ServerWindDown(std::shared_ptr<kernel_core::KernelCoreContainer> kernel, std::weak_ptr<plugin_acp::PluginACP> plugin,
                 std::shared_ptr<provider_acp::ACPTransport> transport)
      : kernel_(std::move(kernel)), plugin_(std::move(plugin)), transport_(std::move(transport)) {}

  // Main actor. The first call starts the wind-down; later ones do nothing.
  void begin(const std::string& reason) {
    if (std::exchange(started_, true)) return;
    serverLog().info("Ending the server (", pub(reason), "): finishing the work queued so far");
    transport_->setOnMessage({});
    transport_->setOnEOF({});
    startWatchdog();
    (void)platform::async::spawn(run(shared_from_this()));
  }

 private:
  static platform::async::Task<void> run(std::shared_ptr<ServerWindDown> self) {
    if (auto plugin = self->plugin_.lock()) {
      if (plugin->server()) {
        if (auto handler = std::dynamic_pointer_cast<plugin_acp::ACPProtocolHandler>(plugin->server()->handler())) {
          handler->cancelRunningPrompts();
        }
      }
    }
    // A server that never answers its handshake would hold the wait for queued work up.
    if (const auto mcp =
            std::dynamic_pointer_cast<plugin_mcp::MCPPlugin>(self->kernel_->plugin(plugin_mcp::MCPPlugin::pluginID));
        mcp && mcp->manager()) {
      co_await mcp->manager()->stopConnecting();
    }
    co_await drainMainActor();
    try {
      co_await self->kernel_->stopPluginsAsync(kernel_core::KernelLifecycleTimeout::standard);
    } catch (...) {
      // A plugin that fails to stop does not change how the process ends.
    }
    co_await KernelFactory::writeOutToolCallHistory(*self->kernel_);
    // Every answer and update sent so far reaches the client before the process ends.
    self->transport_->flush();
    endProcess();
  }

  // Lets the queued work run, with what it queues and hands to other threads in turn, until the
  // main actor has been quiet for a few rounds. Pending timers (a turn's watchdog, say) are not
  // waited for.
  static platform::async::Task<void> drainMainActor() {
    using namespace std::chrono_literals;
    const auto loop = std::dynamic_pointer_cast<platform::async::RunLoop>(platform::async::MainActor::executor());
    if (!loop) co_return;
    const auto start = std::chrono::steady_clock::now();
    auto lowest = loop->outstandingWork();
    auto lastDrop = start;
    for (int quietRounds = 0; quietRounds < 3;) {
      const auto outstanding = loop->outstandingWork();
      if (outstanding == 0) {
        ++quietRounds;
        co_await platform::async::sleepFor(2ms);
        continue;
      }
      quietRounds = 0;
      const auto now = std::chrono::steady_clock::now();
      if (outstanding < lowest) {
        lowest = outstanding;
        lastDrop = now;
      } else if (now - lastDrop > windDownStallLimit || now - start > windDownDrainLimit) {
        serverLog().error("Work queued at the end of the server did not finish (", pub(outstanding),
                          " pieces left); stopping the plugins without it");
        co_return;
      }
      co_await platform::async::sleepFor(1ms);
    }
  }

  void startWatchdog() const {
    const auto loop = std::dynamic_pointer_cast<platform::async::RunLoop>(platform::async::MainActor::executor());
    if (!loop) return;
    std::thread([loop] {
      pthread_setname_np(pthread_self(), "kivo-watchdog");
      ProgressWatch progress(loop);
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (progress.idleFor() > windDownHangLimit) {
          serverLog().error("The end of the server hangs (no progress for ", pub(windDownHangLimit.count()),
                            " s); ending the process");
          endProcess();
        }
      }
    }).detach();
  }

  // Kept for the life of the process, which ends in run() without destroying it.
  std::shared_ptr<kernel_core::KernelCoreContainer> kernel_;
  std::weak_ptr<plugin_acp::PluginACP> plugin_;
  std::shared_ptr<provider_acp::ACPTransport> transport_;
  bool started_ = false;
};

std::string signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signalNumber);
  }
}

}  // namespace

platform::async::Task<void> runACPServer() {
  ::setenv("KIVO_ACP_HEADLESS", "1", 1);
  // The client's channel is read from the start: "initialize" is answered while the kernel boots.
  auto transport =
      std::make_shared<plugin_acp::ACPStartupTransport>(makeProtocolTransport(), plugin_acp::ACPConfig::defaultConfig());
  transport->begin();
  auto kernel = co_await makeACPKernel();
  auto plugin = std::dynamic_pointer_cast<plugin_acp::PluginACP>(kernel->plugin("acp"));
  if (!plugin) throw ACPBootstrapError::pluginNotFound();
  auto windDown = std::make_shared<ServerWindDown>(kernel, plugin, transport);
  plugin->onEOF = [windDown] { windDown->begin("end of input"); };
  plugin->startACPServer(transport);
  TerminationSignals::setHandler([windDown](int signalNumber) {
    platform::async::MainActor::post([windDown, signalNumber] { windDown->begin(signalName(signalNumber)); });
  });
}

}  // namespace kivo::factory_kivo_acp
