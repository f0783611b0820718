#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "Platform/Async/Task.hpp"

namespace kivo::kit_mcp {

// What a transport's send() throws when the server no longer knows the session the message went
// with (Streamable HTTP: 404 to a request that carried the session id). The transport has dropped
// the session id, so the next message starts a new session; the client initialises again and sends
// the message once more.
class MCPSessionExpiredError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A channel of JSON-RPC messages to one MCP server, as the client uses it: each message is one JSON
// text. The handlers may be called on any thread; `onClosed` at most once, after which no message
// arrives. A transport that can tell that a request's answer will never arrive (its response stream
// ended and cannot be resumed) answers the request itself, with a JSON-RPC error of code -32000
// whose message says why, so that no request waits for good.
class MCPClientTransport {
 public:
  using MessageHandler = std::function<void(std::string message)>;
  using ClosedHandler = std::function<void(std::string reason)>;

  virtual ~MCPClientTransport() = default;

  // Starts delivering the server's messages.
  virtual platform::async::Task<void> open(MessageHandler onMessage, ClosedHandler onClosed) = 0;
  // Sends one message; fails when the server can no longer be reached.
  virtual platform::async::Task<void> send(std::string message) = 0;
  // Stops delivering and ends the session with the server; safe to call more than once.
  virtual platform::async::Task<void> close() = 0;
  // The protocol version the client and the server agreed on, for transports that name it with
  // every message (Streamable HTTP's MCP-Protocol-Version header). Default: nothing to do.
  virtual void setProtocolVersion(const std::string& /*version*/) {}
};

}  // namespace kivo::kit_mcp
