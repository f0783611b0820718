#pragma once

#include <functional>
#include <string>

#include "Platform/Async/Task.hpp"

namespace kivo::kit_mcp {

// A channel of JSON-RPC messages to one MCP server, as the client uses it: each message is one JSON
// text. The handlers may be called on any thread; `onClosed` at most once, after which no message
// arrives.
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
};

}  // namespace kivo::kit_mcp
