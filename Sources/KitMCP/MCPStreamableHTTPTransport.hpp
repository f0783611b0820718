#pragma once

#include <memory>
#include <string>

#include "KitMCP/MCPClientTransport.hpp"

namespace kivo::kit_mcp {

// MCP over Streamable HTTP: every message is POSTed to the endpoint, whose answer is JSON or an
// event stream; the session id the server hands out goes with every later request; once the
// session is initialised a GET event stream carries what the server sends on its own (given
// `streamSetUpSeconds` to answer); `close` ends the session with DELETE. No header of this program
// is added, and no authorisation is attempted.
class MCPStreamableHTTPTransport final : public MCPClientTransport {
 public:
  explicit MCPStreamableHTTPTransport(std::string url, double streamSetUpSeconds = 10);
  ~MCPStreamableHTTPTransport() override;

  platform::async::Task<void> open(MessageHandler onMessage, ClosedHandler onClosed) override;
  platform::async::Task<void> send(std::string message) override;
  platform::async::Task<void> close() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kivo::kit_mcp
