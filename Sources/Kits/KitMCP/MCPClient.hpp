#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "KitMCP/MCPClientTransport.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_mcp {

struct MCPReply;

// A failure the client reports for one request: a JSON-RPC error of the server (its code and
// message), a time-out, or a connection that closed. what() is "MCP error <code>: <message>".
class MCPProtocolError : public std::runtime_error {
 public:
  static constexpr std::int64_t connectionClosed = -32000;
  static constexpr std::int64_t requestTimeout = -32001;

  MCPProtocolError(std::int64_t code, const std::string& message);
  std::int64_t code() const noexcept { return code_; }

 private:
  std::int64_t code_;
};

// The server answered `initialize` with a protocol version this client does not speak; the client
// then disconnects. what() names both sides' versions.
class MCPProtocolVersionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How long the client waits for the answers that end a connect or a listing. A tool call has no
// time limit of its own: the turn that runs it bounds it by cancelling, and the end of the
// connection (or of a response stream that cannot be resumed) ends it too.
struct MCPClientLimits {
  std::chrono::milliseconds initialize{30000};
  std::chrono::milliseconds listTools{30000};
};

// The client side of the Model Context Protocol over one transport: request ids, the initialize
// handshake with its version negotiation, tools/list, tools/call and cancellation. Answers are
// matched to requests by id, so several requests may be outstanding. A request that runs out of
// time is cancelled at the server with notifications/cancelled (never `initialize`, which a client
// must not cancel). When the server has ended the session (MCPSessionExpiredError from the
// transport), the client initialises a new one, once for all requests that found it ended, and
// sends each of them once more. Of the server's own requests it answers `ping` and refuses every
// other method (-32601); its notifications are ignored. Used from one executor at a time.
class MCPClient : public std::enable_shared_from_this<MCPClient> {
 public:
  using Limits = MCPClientLimits;
  // The version asked for; the server may answer another of the supported ones.
  static constexpr const char* protocolVersion = "2025-06-18";
  static constexpr std::array<const char*, 3> supportedProtocolVersions{"2025-06-18", "2025-03-26", "2024-11-05"};
  // The reason given to the server for a request that ran out of time.
  static constexpr const char* timeoutCancelReason = "Request timed out";

  static std::shared_ptr<MCPClient> make(std::string name, std::string version, Limits limits = {});
  MCPClient(std::string name, std::string version, Limits limits);
  ~MCPClient();

  // Opens the transport, sends `initialize` (within its limit), checks the version the server
  // answered and hands it to the transport, then sends `notifications/initialized`. On failure
  // (an unsupported version among them) the transport is closed again.
  platform::async::Task<void> connect(std::shared_ptr<MCPClientTransport> transport);
  // The version agreed with the server; empty before a connect.
  const std::string& negotiatedProtocolVersion() const noexcept { return negotiatedProtocolVersion_; }
  // One page of tools/list: the result object (tools, nextCursor).
  platform::async::Task<nlohmann::json> listTools(std::optional<std::string> cursor);

  // A sent tools/call request: its id and where its answer arrives.
  struct PendingRequest {
    std::int64_t id = 0;
    std::shared_ptr<MCPReply> reply;
  };
  // Sends tools/call with the tool's name and arguments (left out when absent).
  platform::async::Task<PendingRequest> startCallTool(std::string name, std::optional<nlohmann::json> arguments);
  // The result object of a started request, or its failure.
  static platform::async::Task<nlohmann::json> result(PendingRequest request);
  // Ends the pending request with a cancellation error and tells the server with
  // notifications/cancelled (requestId, reason).
  platform::async::Task<void> cancel(std::int64_t requestID, std::string reason);
  // Stops the message handling and closes the transport; pending requests fail.
  platform::async::Task<void> disconnect();

 private:
  platform::async::Task<nlohmann::json> request(std::string method, nlohmann::json params,
                                                std::optional<std::chrono::milliseconds> limit);
  platform::async::Task<PendingRequest> startRequest(std::string method, nlohmann::json params,
                                                     std::optional<std::chrono::milliseconds> limit);
  // initialize, the version check and notifications/initialized, over the current transport.
  platform::async::Task<void> handshake();
  // Waits for a new session under way, or starts one when the server ended the last.
  platform::async::Task<void> ensureSession();
  static platform::async::Task<void> renewSession(std::shared_ptr<MCPClient> self);
  platform::async::Task<std::exception_ptr> trySend(std::string message);
  std::shared_ptr<MCPClientTransport> currentTransport();
  // Sends a message from the client's executor, called from any thread; a failure is dropped.
  void sendLater(std::string message);
  void receive(const std::string& message);
  void closed(const std::string& reason);
  void failAll(const std::string& reason);

  const std::string name_;
  const std::string version_;
  const Limits limits_;
  platform::async::ExecutorPtr executor_;
  std::shared_ptr<MCPClientTransport> transport_;
  std::mutex mutex_;
  std::int64_t nextID_ = 0;
  std::map<std::int64_t, std::shared_ptr<MCPReply>> pending_;
  bool closed_ = false;
  std::string negotiatedProtocolVersion_;
  // On the client's executor: the server ended the session and no new one is up yet; the number of
  // sessions started again so far; the start of a new one under way.
  bool needsNewSession_ = false;
  std::uint64_t sessionRenewals_ = 0;
  std::optional<platform::async::TaskHandle<void>> renewal_;
};

}  // namespace kivo::kit_mcp
