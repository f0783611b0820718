#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "PluginACP/ACPConfig.hpp"
#include "ProviderACP/ACPInitialize.hpp"
#include "ProviderACP/ACPTransport.hpp"
#include "ProviderACP/ACPTransportCallbacks.hpp"

namespace kivo::plugin_acp {

// The client's transport while the server starts. `begin` starts reading at once, before the
// kernel boots: every "initialize" request that comes before any other line is answered on the
// reading thread (its answer needs nothing but the agent's identity), so the client hears from
// the agent without waiting for the plugins. Every other line, from the first one on, is held in
// arrival order, with an oversized line and the end of input in their places, and handed to the
// server's callbacks when the server starts the transport; from then on the transport passes
// everything through. An "initialize" after another line waits like any request and is answered
// by the server, so the order in which the client's requests take effect never changes.
//
// The file-system flags of the last early "initialize" are kept for the server, which takes them
// as its client's once it has started the transport (no early answer can come after that).
// Sending, flushing and stopping go to the wrapped transport. Thread-safe.
class ACPStartupTransport final : public provider_acp::ACPTransport {
 public:
  ACPStartupTransport(std::shared_ptr<provider_acp::ACPTransport> inner, ACPConfig config);
  ~ACPStartupTransport() override;

  // Starts reading the wrapped transport. Throws what its start throws.
  void begin();

  // Set when an "initialize" was answered before the server started: what its client declared.
  std::optional<std::optional<provider_acp::ACPFSClientCapabilities>> answeredFileSystem() const;

  MessageCallback onMessage() const override;
  void setOnMessage(MessageCallback callback) override;
  EOFCallback onEOF() const override;
  void setOnEOF(EOFCallback callback) override;
  OversizedLineCallback onOversizedLine() const override;
  void setOnOversizedLine(OversizedLineCallback callback) override;

  // The server's start: hands over what was held back, in order, then passes everything through.
  void start() override;
  void send(std::string_view bytes) override;
  void flush() override;
  void stop() override;

 private:
  struct Held {
    enum class Kind { line, oversizedLine, endOfInput } kind;
    std::string line;
  };
  void receive(std::string line);
  void receive(Held held);
  // Under the lock, once started: the server's callback for `held`.
  void deliver(Held held);

  std::shared_ptr<provider_acp::ACPTransport> inner_;
  ACPConfig config_;
  mutable std::mutex mutex_;
  bool started_ = false;
  std::deque<Held> held_;
  std::optional<std::optional<provider_acp::ACPFSClientCapabilities>> answeredFileSystem_;
  provider_acp::ACPTransportCallbacks callbacks_;
};

}  // namespace kivo::plugin_acp
