#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KernelCore/SuperPlugin.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "PluginACP/ACPConfig.hpp"
#include "PluginACP/ACPStdioServer.hpp"
#include "PluginACP/ACPTurnCoordinator.hpp"
#include "ProviderACP/ACPTransport.hpp"

namespace kivo::plugin_acp {

class ACPClientCapabilitiesStore;
class ACPProtocolHandler;

// The kernel plugin "acp" that owns the ACP server. startACPServer builds the server over the
// kernel's conversation, agent-loop and message services (and the streaming and retry services
// when they exist) and starts reading the transport. When a client declares that it can read and
// write text files, the plugin swaps in the client-backed "read_file" and "write_file" tools.
//
// In the server process the bootstrap creates it with autoStartsServer false, sets onEOF and calls
// startACPServer once the kernel is ready, with the stdio transport in an ACPStartupTransport
// that has answered "initialize" while the kernel booted; the flags the client declared there
// count as declared to this server. Main actor only.
class PluginACP final : public kernel_core::SuperPlugin, public std::enable_shared_from_this<PluginACP> {
 public:
  // What startACPServer fails with; what() is the description.
  class ACPPluginError : public std::runtime_error {
   public:
    enum class Kind { missingProvider, kernelNotBooted };
    // "ACP plugin requires provider: " + the protocol's name.
    static ACPPluginError missingProvider(std::string protocolName);
    // "ACP plugin not booted: call startACPServer after the kernel has booted".
    static ACPPluginError kernelNotBooted();
    Kind kind() const noexcept { return kind_; }
    const std::string& protocolName() const noexcept { return protocolName_; }

   private:
    ACPPluginError(Kind kind, std::string protocolName, const std::string& description);
    Kind kind_;
    std::string protocolName_;
  };

  static constexpr const char* pluginID = "acp";
  static constexpr const char* settingsEntryID = "com.vorlane.kivo.plugin.acp.settings";

  explicit PluginACP(ACPConfig config = ACPConfig::defaultConfig(), bool autoStartsServer = false);

  std::string id() const override { return pluginID; }
  int order() const override { return 250; }
  kernel_core::PluginMetadata metadata() const override;
  // Keeps the kernel (weakly); with autoStartsServer, starts the server on standard input and output.
  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  // Removes the settings entry; the server keeps running.
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  // Resolves the services, builds the server and starts reading `transport`. Fails with
  // ACPPluginError or the transport's start error.
  void startACPServer(std::shared_ptr<provider_acp::ACPTransport> transport);
  // Stops reading, drops the server and unregisters the file tools this plugin registered.
  void stopACPServer();

  // Called on the main actor when the client's input has ended.
  std::function<void()> onEOF;

  bool autoStartsServer() const noexcept { return autoStartsServer_; }
  const ACPConfig& config() const noexcept { return config_; }
  const std::shared_ptr<ACPStdioServer>& server() const noexcept { return server_; }
  const std::shared_ptr<ACPTurnCoordinator>& coordinator() const noexcept { return coordinator_; }
  const std::vector<kit_agent_tool::SuperAgentToolPtr>& registeredFileTools() const noexcept {
    return registeredFileTools_;
  }

 private:
  void registerFileToolsIfSupported(const std::shared_ptr<ACPClientCapabilitiesStore>& capabilities,
                                    const std::shared_ptr<ACPClientRequester>& requester,
                                    const std::shared_ptr<ACPSessionManager>& sessions);

  bool autoStartsServer_;
  ACPConfig config_;
  std::weak_ptr<kernel_core::KernelCoreContainer> kernel_;
  std::shared_ptr<ACPStdioServer> server_;
  std::shared_ptr<ACPTurnCoordinator> coordinator_;
  std::vector<kit_agent_tool::SuperAgentToolPtr> registeredFileTools_;
};

}  // namespace kivo::plugin_acp
