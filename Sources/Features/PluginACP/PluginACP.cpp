/*
 * Connects the agent kernel to an external editor: on boot it remembers the kernel weakly and adds
 * a settings entry, and a server start assembles the protocol objects around one transport.
 * Incoming traffic goes from the transport through the server to the handler, and on to the
 * coordinator; outgoing messages take a single send function that reaches the server through a
 * weak reference. The conversation, agent-loop and message services are required and a missing one
 * throws, while streaming, retry and tool services may be absent. File tools are registered once
 * the client's declared capabilities allow them, and stopping the server unregisters them.
 */
#include "PluginACP/PluginACP.hpp"

#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "PluginACP/ACPClientCapabilitiesStore.hpp"
#include "PluginACP/ACPClientRequester.hpp"
#include "PluginACP/ACPFileClient.hpp"
#include "PluginACP/ACPFileTools.hpp"
#include "PluginACP/ACPKernelAdapters.hpp"
#include "PluginACP/ACPLocalization.hpp"
#include "PluginACP/ACPProtocolHandler.hpp"
#include "PluginACP/ACPSessionManager.hpp"
#include "PluginACP/ACPSettingsView.hpp"
#include "PluginACP/ACPStartupTransport.hpp"
#include "PluginACP/ACPStreamingBridge.hpp"
#include "ProviderACP/StdioTransport.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderAgentLoop/AgentLoopRetryLifecycleProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessageStreaming/MessageStreamingProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_acp {

using kernel_core::KernelCoreContainer;
using provider_acp::ACPMessage;

PluginACP::ACPPluginError::ACPPluginError(Kind kind, std::string protocolName, const std::string& description)
    : std::runtime_error(description), kind_(kind), protocolName_(std::move(protocolName)) {}

PluginACP::ACPPluginError PluginACP::ACPPluginError::missingProvider(std::string protocolName) {
  // The text is built before protocolName is moved into the constructor call; joined inside that
  // call, it could read a string that has already been emptied.
  const std::string description = "ACP plugin requires provider: " + protocolName;
  return ACPPluginError(Kind::missingProvider, std::move(protocolName), description);
}

PluginACP::ACPPluginError PluginACP::ACPPluginError::kernelNotBooted() {
  return ACPPluginError(Kind::kernelNotBooted, {},
                        "ACP plugin not booted: call startACPServer after the kernel has booted");
}

PluginACP::PluginACP(ACPConfig config, bool autoStartsServer)
    : autoStartsServer_(autoStartsServer), config_(std::move(config)) {}

kernel_core::PluginMetadata PluginACP::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "ACP",
                                     "Agent Client Protocol: expose the Kivo agent to external editors over stdio",
                                     "0.1.0", kernel_core::PluginCategory::general, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void PluginACP::onBoot(KernelCoreContainer& kernel) {
  // Held weakly, so the plugin does not keep the kernel alive. Once the kernel is gone, lock()
  // gives null and startACPServer fails with kernelNotBooted, just as it does before boot.
  kernel_ = kernel.weak_from_this();
  // The settings page: shown by a desktop host; the headless server registers it all the same.
  if (const auto settings = kernel.resolveProvider<provider_setting_view::SettingViewProviding>())
    settings->registerEntries({provider_setting_view::SettingEntryItem(
        settingsEntryID, ACPLocalization::string("ACP"), "terminal", order(), std::nullopt,
        [] { return ui_core::AnyView(ACPSettingsView()); })});
  // The server resolves its services at once, so with autoStartsServer the three required
  // providers must be registered before this plugin boots; otherwise the exception leaves onBoot.
  if (autoStartsServer_) startACPServer(std::make_shared<provider_acp::StdioTransport>());
}

void PluginACP::onShutdown(KernelCoreContainer& kernel) {
  if (kernel.hasProvider<provider_setting_view::SettingViewProviding>())
    kernel.resolveProvider<provider_setting_view::SettingViewProviding>()->unregisterEntries({settingsEntryID});
}

void PluginACP::startACPServer(std::shared_ptr<provider_acp::ACPTransport> transport) {
  const auto kernel = kernel_.lock();
  if (!kernel) throw ACPPluginError::kernelNotBooted();

  // The required services are checked before anything is built, so a missing one throws while
  // server_ and coordinator_ are still untouched. The first one missing is the one named.
  const auto conversations = kernel->resolveProvider<provider_conversation::ConversationManaging>();
  if (!conversations) throw ACPPluginError::missingProvider("ConversationManaging");
  const auto agentLoop = kernel->resolveProvider<provider_agent_loop::AgentLoopProviding>();
  if (!agentLoop) throw ACPPluginError::missingProvider("AgentLoopProviding");
  const auto messages = kernel->resolveProvider<provider_message::MessageManaging>();
  if (!messages) throw ACPPluginError::missingProvider("MessageManaging");

  auto sessions = std::make_shared<ACPSessionManager>(std::make_shared<ConversationCreatingAdapter>(conversations));
  auto capabilities = std::make_shared<ACPClientCapabilitiesStore>();
  // The construction is circular: requester and coordinator need the send function, that needs the
  // server, and the server takes the handler. The handler is therefore made first and gets its
  // requester and coordinator assigned further down.
  auto handler = std::make_shared<ACPProtocolHandler>(config_, sessions, nullptr, capabilities);

  auto server = std::make_shared<ACPStdioServer>(std::move(transport), handler);
  std::weak_ptr<PluginACP> weakPlugin = weak_from_this();
  // The plugin's onEOF is read when the input ends, not here, so a callback set after the start
  // still counts. The weak reference avoids a cycle, as the plugin owns the server.
  server->onEOF = [weakPlugin] {
    if (auto plugin = weakPlugin.lock(); plugin && plugin->onEOF) plugin->onEOF();
  };
  std::weak_ptr<ACPStdioServer> weakServer = server;
  // Requester and coordinator are reachable from the handler, so a strong server reference here
  // would form a cycle. A message sent after the server is gone is dropped without an error.
  const auto sendThroughServer = [weakServer](const ACPMessage& message) {
    if (auto live = weakServer.lock()) live->send(message);
  };

  auto requester = ACPClientRequester::make(sendThroughServer);
  handler->requester = requester;

  // Stays null when the kernel has no streaming service; the coordinator is created all the same,
  // and retryLifecycle may be null in the same way.
  std::shared_ptr<ACPStreamingBridge> bridge;
  if (const auto streaming = kernel->resolveProvider<provider_message_streaming::MessageStreamingProviding>()) {
    bridge = ACPStreamingBridge::make(std::make_shared<MessageStreamingAdapter>(streaming));
  }
  auto agentLoopAdapter = std::make_shared<AgentLoopAdapter>(agentLoop);
  auto messageAdapter = std::make_shared<MessageManagerAdapter>(messages);
  auto retryLifecycle = kernel->resolveProvider<provider_agent_loop::AgentLoopRetryLifecycleProviding>();

  auto coordinator =
      ACPTurnCoordinator::make(std::move(agentLoopAdapter), std::move(messageAdapter), sessions, requester,
                               std::move(bridge), std::move(retryLifecycle), sendThroughServer);
  if (const auto tools = kernel->resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    coordinator->useToolRuntime(std::make_shared<ToolManagerAdapter>(tools));
  }
  handler->coordinator = coordinator;
  coordinator_ = coordinator;

  server->start();
  // Set only after start() has returned: if it throws, server() still gives what it gave before
  // the call.
  server_ = server;

  // The handler lives as long as the server, which the plugin (and so the kernel) holds: it
  // reaches the kernel through the plugin's weak reference.
  handler->onClientCapabilitiesUpdated = [weakPlugin, capabilities, requester, sessions] {
    if (auto plugin = weakPlugin.lock()) plugin->registerFileToolsIfSupported(capabilities, requester, sessions);
  };
  // An "initialize" answered while the kernel booted counts as the server's own, before every
  // request the server has yet to take (the transport answers none once started).
  if (const auto startup = std::dynamic_pointer_cast<ACPStartupTransport>(server->transport())) {
    if (const auto fileSystem = startup->answeredFileSystem()) {
      // The store is updated before the callback runs, because registerFileToolsIfSupported reads
      // the flags from this same store and would otherwise see the old ones.
      capabilities->update(*fileSystem);
      handler->onClientCapabilitiesUpdated();
    }
  }
}

void PluginACP::registerFileToolsIfSupported(const std::shared_ptr<ACPClientCapabilitiesStore>& capabilities,
                                             const std::shared_ptr<ACPClientRequester>& requester,
                                             const std::shared_ptr<ACPSessionManager>& sessions) {
  if (!capabilities->supportsFileSystem()) return;
  // A non-empty list means the tools are in place, so a client that declares its capabilities
  // twice does not register them a second time.
  if (!registeredFileTools_.empty()) return;
  const auto kernel = kernel_.lock();
  if (!kernel) return;
  const auto tools = kernel->resolveProvider<provider_tool_manager::ToolManagerProviding>();
  if (!tools) return;

  auto client = std::make_shared<ACPFileClient>(requester, capabilities, sessions);
  // The three tools share one bridge, and with it the same sessions and capability flags.
  auto bridge = std::make_shared<ACPFileBridge>(client, sessions, capabilities);
  auto readTool = std::make_shared<ACPReadFileTool>(bridge);
  auto writeTool = std::make_shared<ACPWriteFileTool>(bridge);
  // Edits go through the editor too, so that an edit applies to the text read_file gave the model.
  auto editTool = std::make_shared<ACPEditFileTool>(bridge);
  tools->registerTool(readTool, pluginID);
  tools->registerTool(writeTool, pluginID);
  tools->registerTool(editTool, pluginID);
  // This list is both the guard against registering twice and the record of what stopACPServer has
  // to remove.
  registeredFileTools_ = {readTool, writeTool, editTool};
}

void PluginACP::stopACPServer() {
  // Reading stops before the objects behind it are dropped. Without a server this step is skipped,
  // and the rest still runs.
  if (server_) server_->stop();
  server_.reset();
  coordinator_.reset();
  if (const auto kernel = kernel_.lock()) {
    if (const auto tools = kernel->resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
      for (const auto& tool : registeredFileTools_) tools->unregisterTool(tool->name());
    }
  }
  // Cleared even when the kernel or tool manager is gone, so that a later start can register the
  // tools again.
  registeredFileTools_.clear();
}

}  // namespace kivo::plugin_acp
