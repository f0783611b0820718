#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitMCP/MCPServerServing.hpp"
#include "KitMCP/MCPStreamableHTTPTransport.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Observation/WeakObserverList.hpp"
#include "PluginMCP/MCPServerRegistry.hpp"
#include "PluginMCP/MCPToolAdapter.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_mcp {

// The connection state of one server as the settings page shows it.
struct MCPServerConnectionState {
  enum class Kind { disconnected, connecting, connected, error };
  Kind kind = Kind::disconnected;
  std::string message;  // for error

  static MCPServerConnectionState disconnected() { return {}; }
  static MCPServerConnectionState connecting() { return {Kind::connecting, {}}; }
  static MCPServerConnectionState connected() { return {Kind::connected, {}}; }
  static MCPServerConnectionState error(std::string message) { return {Kind::error, std::move(message)}; }
  friend bool operator==(const MCPServerConnectionState&, const MCPServerConnectionState&) = default;
};

// Turns the registry's servers into live sessions and their tools into agent tools registered
// under the MCP plugin's id. Never retries on its own; a server whose process ends by itself
// loses its tools and shows the exit. Every connect attempt and every disconnect raises the
// server's generation, so that a superseded attempt only disconnects its own session. Main actor.
class MCPConnectionManager : public std::enable_shared_from_this<MCPConnectionManager> {
 public:
  using SessionFactory = std::function<std::shared_ptr<kit_mcp::MCPServerServing>(const kit_mcp::MCPServerConfig&)>;
  static constexpr const char* unknownServerText = "服务器不存在";
  // How long a turn's first model request waits for a server still connecting, counted from the
  // start of its attempt: the connection time-out of the transports (a Streamable HTTP server's
  // time to set up its event stream). A server slower than that misses the turn's first request.
  static constexpr std::chrono::seconds connectingWaitBound = kit_mcp::MCPStreamableHTTPTransport::streamSetUpTimeout;

  static std::shared_ptr<MCPConnectionManager> make(
      std::shared_ptr<MCPServerRegistry> registry,
      std::shared_ptr<provider_tool_manager::ToolManagerProviding> toolManager, std::string pluginID,
      MCPPermissionPolicy policy, SessionFactory sessionFactory = nullptr);
  MCPConnectionManager(std::shared_ptr<MCPServerRegistry> registry,
                       std::shared_ptr<provider_tool_manager::ToolManagerProviding> toolManager, std::string pluginID,
                       MCPPermissionPolicy policy, SessionFactory sessionFactory);

  platform::async::Task<void> connect(std::string serverID);
  platform::async::Task<void> disconnect(std::string serverID);
  platform::async::Task<void> reconnect(std::string serverID);
  platform::async::Task<void> disconnectAll();
  // The process is ending: every attempt under way is given up at once (its server disconnected,
  // its process stopped) and no server connects from now on. Connected servers stay connected
  // until disconnectAll.
  platform::async::Task<void> stopConnecting();
  // Connects the enabled auto-start servers side by side: one slow or hung server holds up no
  // other. Ends when every attempt has ended.
  platform::async::Task<void> startAutoStartServers();
  void unregisterAllTools();
  // Ends once no server is connecting whose attempt began less than `bound` ago, or when the
  // awaiting task is cancelled; a server still connecting when its bound has run out is logged and
  // left to end its attempt on its own. While it waits it tells `waitingFor` the servers it waits
  // for (their names, else their ids) whenever they change, and an empty list once none is left
  // connecting. The tool manager's arriving-tools wait of the MCP plugin.
  platform::async::Task<void> connectingSettled(
      platform::async::Duration bound, std::function<void(std::vector<std::string> servers)> waitingFor = {});

  MCPServerConnectionState state(const std::string& serverID) const;
  std::size_t toolCount(const std::string& serverID) const;
  const std::map<std::string, std::vector<std::shared_ptr<const MCPToolAdapter>>>& registeredTools() const noexcept {
    return registeredTools_;
  }
  const std::map<std::string, MCPServerConnectionState>& states() const noexcept { return states_; }
  bool hasSession(const std::string& serverID) const { return sessions_.contains(serverID); }

  // Told before `registeredTools` or `states` changes.
  [[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> observe(std::function<void()> callback) {
    return observers_.add(std::move(callback));
  }

 private:
  void record(const std::string& serverID, MCPServerConnectionState state);
  void unregisterTools(const std::string& serverID);
  std::int64_t raiseGeneration(const std::string& serverID);
  void startTerminationWatcher(const std::string& serverID, std::shared_ptr<kit_mcp::MCPServerServing> session);
  platform::async::Task<void> handleUnexpectedExit(std::string serverID, std::int32_t exitCode);
  static platform::async::Task<void> watch(std::weak_ptr<MCPConnectionManager> manager, std::string serverID,
                                           std::shared_ptr<kit_mcp::MCPServerServing> session);

  std::map<std::string, std::shared_ptr<kit_mcp::MCPServerServing>> sessions_;
  std::map<std::string, std::vector<std::shared_ptr<const MCPToolAdapter>>> registeredTools_;
  std::map<std::string, MCPServerConnectionState> states_;
  std::shared_ptr<MCPServerRegistry> registry_;
  std::weak_ptr<provider_tool_manager::ToolManagerProviding> toolManager_;
  std::string pluginID_;
  MCPPermissionPolicy policy_;
  std::map<std::string, platform::async::TaskHandle<void>> terminationWatchers_;
  std::map<std::string, std::int64_t> connectGenerations_;
  SessionFactory sessionFactory_;
  platform::observation::WeakObserverList<> observers_;
  // When each server now connecting began its attempt, on the executor's clock.
  std::map<std::string, platform::async::TimePoint> connectingSince_;
  // The connectingSettled calls waiting for a state to change; woken by every recorded state.
  std::vector<platform::async::Continuation<void>> settleWaiters_;
  bool stopped_ = false;  // by stopConnecting
};

}  // namespace kivo::plugin_mcp
