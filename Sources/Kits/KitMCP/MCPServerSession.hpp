#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "KitMCP/MCPClient.hpp"
#include "KitMCP/MCPProcessTransport.hpp"
#include "KitMCP/MCPServerServing.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::kit_mcp {

// The client side of the protocol for one configured server: prepares its transport, connects and
// initialises, lists and calls its tools, notices a stdio server's process ending on its own, and
// tears everything down on disconnect. Its state is touched on the executor of its callers (one
// at a time); the operations interleave at their suspension points, which the connection
// generation and the intentional-stop flag keep apart. Keeps no cache.
class MCPServerSession final : public MCPServerServing, public std::enable_shared_from_this<MCPServerSession> {
 public:
  using Prepare = std::function<MCPPreparedTransport(const MCPServerConfig&)>;
  static constexpr const char* clientName = "Kivo";
  static constexpr const char* clientVersion = "1.0.0";
  static constexpr const char* cancelReason = "Tool call cancelled by client";
  // The most tools/list pages a listing reads: a server that gives a new cursor on every page is
  // followed this far, the stop logged as an error, and what came so far is its list.
  static constexpr std::size_t maxToolPages = 100;

  // Without `prepare`, MCPProcessTransport::prepare. Starts nothing.
  static std::shared_ptr<MCPServerSession> make(MCPServerConfig config, Prepare prepare = nullptr,
                                                MCPClient::Limits limits = {});
  MCPServerSession(MCPServerConfig config, Prepare prepare, MCPClient::Limits limits);

  platform::async::Task<bool> isConnected() override;
  const MCPServerConfig& config() const override { return config_; }
  std::optional<std::int32_t> lastTerminationStatus() const noexcept { return lastTerminationStatus_; }

  platform::async::Task<void> connect() override;
  platform::async::Task<void> disconnect() override;
  platform::async::Task<std::vector<MCPToolDescriptor>> listTools() override;
  platform::async::Task<MCPCallResult> callTool(std::string name,
                                                std::map<std::string, MCPJSONValue> arguments) override;
  platform::async::Task<std::optional<platform::async::Channel<std::int32_t>>> unexpectedExits() override;

 private:
  void startExitMonitor();
  void handleProcessExit(std::int32_t status);
  std::shared_ptr<MCPClient> requireClient();
  std::string failureText(const std::exception_ptr& error) const;
  static platform::async::Task<void> watchExits(std::weak_ptr<MCPServerSession> session,
                                                platform::async::Channel<std::int32_t> exits);

  const MCPServerConfig config_;
  const Prepare prepare_;
  const MCPClient::Limits limits_;
  bool isConnected_ = false;
  std::optional<std::int32_t> lastTerminationStatus_;
  std::optional<MCPPreparedTransport> prepared_;
  std::shared_ptr<MCPClient> client_;
  // The client of the connect under way. A disconnect meanwhile closes it before the pipes are
  // released: its reader stops and its wait for the handshake ends at once, instead of waiting for
  // the server's end to be seen on a descriptor closed (and perhaps reused) under the reader, or
  // for the handshake's limit.
  std::shared_ptr<MCPClient> connecting_;
  std::optional<platform::async::TaskHandle<void>> exitMonitor_;
  std::optional<platform::async::Channel<std::int32_t>> unexpectedExitStream_;
  bool stoppingIntentionally_ = false;
  std::int64_t connectionGeneration_ = 0;
};

}  // namespace kivo::kit_mcp
