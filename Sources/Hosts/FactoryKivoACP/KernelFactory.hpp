#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "FactoryKivoACP/PluginFactory.hpp"
#include "FactoryKivoACP/ProviderFactory.hpp"
#include "KivoFactory/HostManifest.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::factory_kivo_acp {

// The agent server's host: its manifest and its boot.
struct KernelFactory {
  KernelFactory() = delete;

  // Current plugin id → the id an older version used (one constant, shared by every manifest).
  static const std::unordered_map<std::string, std::string>& legacyPluginIDAliases();

  // Binds the chat section to the conversation manager in service, so that it follows the selected
  // conversation; nothing when either is missing.
  static void wireChatSection(kernel_core::KernelCoreContainer& kernel);

  // The headless host's manifest over the two factories (each closure keeps its own copy).
  static kivo_factory::HostManifest makeManifest(std::shared_ptr<const ProviderFactory> providerFactory,
                                                 std::shared_ptr<const PluginFactory> pluginFactory);

  // The in-memory tool manager writes its history behind the calls; what it still holds goes to
  // disk (a replacing tool manager's plugin stops its own store). At the end of a process.
  static platform::async::Task<void> writeOutToolCallHistory(kernel_core::KernelCoreContainer& kernel);

  // Boots a kernel from the headless manifest; throws ACPBootstrapError::kernelBootFailed with the
  // bootstrapper's report when it does not end ready.
  static platform::async::Task<std::shared_ptr<kernel_core::KernelCoreContainer>> makeKernel(
      std::shared_ptr<const ProviderFactory> providerFactory, std::shared_ptr<const PluginFactory> pluginFactory);
};

// The kernel of the agent server: the default provider factory without a data root and the
// server's plugin list.
platform::async::Task<std::shared_ptr<kernel_core::KernelCoreContainer>> makeACPKernel();

// Moves the client's channel off standard input and output and starts reading it, so that the
// client's "initialize" is answered at once (see plugin_acp::ACPStartupTransport); then boots the
// kernel and hands the channel, with every other line it held back, to the plugin "acp". Throws
// the channel's error, the boot's ACPBootstrapError, pluginNotFound when there is no ACP plugin,
// or the plugin's own start error.
platform::async::Task<void> runACPServer();

}  // namespace kivo::factory_kivo_acp
