#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PluginACP/ACPMessageHandling.hpp"
#include "ProviderACP/ACPMessage.hpp"
#include "ProviderACP/ACPTransport.hpp"

namespace kivo::plugin_acp {

// Joins the byte transport to the protocol handler. Each incoming line becomes one job on the main
// actor, in arrival order, which decodes it and hands it to the handler; the handler's immediate
// reply is written back. It is also the one place where outgoing messages become JSON text: the
// handler's replies, the requester's requests and the turns' updates and answers all leave through
// send().
//
// A line that is not JSON is answered with the parse error (-32700 "Parse error", null id); JSON
// that is no JSON-RPC message (not an object, a batch, a wrong "jsonrpc", an id or a "method" of the
// wrong type) with -32600 "Invalid Request", carrying the line's id when it has a valid one and null
// otherwise. A line longer than the transport takes gets the parse error too. Serving goes on in
// every case. Output failures are one "ACP stdio write failed: " line on standard error each.
//
// Messages leave in order. One sent while nothing waits goes to the transport at once; those sent
// after it wait until the main actor has run the jobs queued by then and go together: a burst of
// answers (a group commit's sessions, a stream's updates) wakes the transport's writer twice
// instead of once a message. stop() hands over what waits; messages sent after it go at once.
//
// Create it with std::make_shared: the callbacks it installs hold it weakly and do nothing once it
// is gone, so server, transport and handler form no cycle.
class ACPStdioServer : public std::enable_shared_from_this<ACPStdioServer> {
 public:
  ACPStdioServer(std::shared_ptr<provider_acp::ACPTransport> transport, std::shared_ptr<ACPMessageHandling> handler);
  // Hands over the messages still waiting.
  ~ACPStdioServer();
  ACPStdioServer(const ACPStdioServer&) = delete;
  ACPStdioServer& operator=(const ACPStdioServer&) = delete;

  // Called on the main actor when the client's input has ended, after the jobs of every line read
  // before the end. Set before start().
  std::function<void()> onEOF;

  // Wires the handler's onSend and the transport's callbacks, then starts the transport (whose
  // failure is thrown).
  void start();
  // Hands over the messages waiting, clears the transport's callbacks and stops it; lines and end of
  // input are ignored from then on.
  void stop();

  // Writes one message as compact JSON through the transport (main actor), in order after those sent
  // before it. Never fails to the caller; a message that cannot be written is reported on standard
  // error and lost.
  void send(const provider_acp::ACPMessage& message);
  // Handles the bytes of one line (main actor).
  void receive(std::string_view line);

  const std::shared_ptr<provider_acp::ACPTransport>& transport() const noexcept { return transport_; }
  const std::shared_ptr<ACPMessageHandling>& handler() const noexcept { return handler_; }

 private:
  // Gives the transport every message waiting, in order.
  void handOver();
  void write(const std::string& line);

  std::shared_ptr<provider_acp::ACPTransport> transport_;
  std::shared_ptr<ACPMessageHandling> handler_;
  bool running_ = false;
  // The messages sent since the last one that went at once, until the hand-over job it queued runs.
  bool handOverQueued_ = false;
  std::vector<std::string> outbox_;
};

}  // namespace kivo::plugin_acp
