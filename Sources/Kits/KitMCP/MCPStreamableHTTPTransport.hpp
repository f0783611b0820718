#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "KitMCP/MCPClientTransport.hpp"

namespace kivo::kit_mcp {

// MCP over Streamable HTTP: every message is POSTed to the endpoint, whose answer is JSON or an
// event stream; the session id the server hands out goes with every later request, and so does the
// protocol version the client agreed on. Once the session is initialised a GET event stream
// carries what the server sends on its own (given `streamSetUpSeconds` to answer); `close` ends
// the session with DELETE. No header of this program is added, and no authorisation is attempted.
//
// A request's answer must come back on its own exchange: a JSON body without it, or a 202, fails
// the request at once. An event stream that ends before the answer is resumed with a GET carrying
// Last-Event-ID when the server gave its events ids, after the server's `retry` wait (else a
// second, growing with each try, at most `maxRetryWait`); after `maxResumeAttempts` resumptions in
// a row that bring no new event, a refused resumption, or a stream without ids, the request is
// answered with a transport error. A 404 to a message that carried the session id drops the id and
// throws MCPSessionExpiredError.
class MCPStreamableHTTPTransport final : public MCPClientTransport {
 public:
  static constexpr int maxResumeAttempts = 3;
  static constexpr std::chrono::milliseconds maxRetryWait{30000};
  // How long the server has to answer the GET that sets up its event stream, unless told otherwise.
  static constexpr std::chrono::seconds streamSetUpTimeout{10};

  explicit MCPStreamableHTTPTransport(std::string url,
                                      double streamSetUpSeconds = static_cast<double>(streamSetUpTimeout.count()));
  ~MCPStreamableHTTPTransport() override;

  platform::async::Task<void> open(MessageHandler onMessage, ClosedHandler onClosed) override;
  platform::async::Task<void> send(std::string message) override;
  platform::async::Task<void> close() override;
  void setProtocolVersion(const std::string& version) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kivo::kit_mcp
