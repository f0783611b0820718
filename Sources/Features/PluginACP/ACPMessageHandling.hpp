#pragma once

#include <functional>
#include <optional>

#include "ProviderACP/ACPMessage.hpp"

namespace kivo::plugin_acp {

// What the stdio server hands every decoded message to: the protocol handler. Main actor only.
class ACPMessageHandling {
 public:
  virtual ~ACPMessageHandling() = default;

  // Decides what to do with one message from the client and returns the reply to send at once,
  // if any. Never fails: every problem becomes an error reply or is ignored.
  virtual std::optional<provider_acp::ACPMessage> handle(const provider_acp::ACPMessage& message) = 0;

  // The server's outgoing channel, set by the stdio server when it starts. handle() answers by its
  // return value, not through this; what is answered later (a session once it is stored) goes
  // through it.
  std::function<void(const provider_acp::ACPMessage&)> onSend;
};

}  // namespace kivo::plugin_acp
