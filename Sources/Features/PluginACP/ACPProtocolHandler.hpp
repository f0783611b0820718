#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Async/Task.hpp"
#include "PluginACP/ACPClientCapabilitiesStore.hpp"
#include "PluginACP/ACPClientRequester.hpp"
#include "PluginACP/ACPConfig.hpp"
#include "PluginACP/ACPMessageHandling.hpp"
#include "PluginACP/ACPSessionManager.hpp"
#include "PluginACP/ACPTurnCoordinator.hpp"
#include "ProviderACP/ACPMessage.hpp"

namespace kivo::plugin_acp {

// Decides what the agent does with every message from the client: answers "initialize" and
// "session/new" itself (the latter through `onSend` once the session's conversation is stored),
// hands "session/prompt" to the turn coordinator (which answers it when the turn ends) and
// "session/cancel" too, passes the client's responses and errors to the requester, and answers
// every other request -32601 "Method not found". Notifications are never answered. It keeps no
// protocol state of its own. Main actor only.
class ACPProtocolHandler final : public ACPMessageHandling {
 public:
  ACPProtocolHandler(ACPConfig config, std::shared_ptr<ACPSessionManager> sessions,
                     std::shared_ptr<ACPTurnCoordinator> coordinator,
                     std::shared_ptr<ACPClientCapabilitiesStore> clientCapabilities);

  std::optional<provider_acp::ACPMessage> handle(const provider_acp::ACPMessage& message) override;

  // The server is ending: every prompt still running is cancelled, so that its request is answered
  // with the stop reason "cancelled".
  void cancelRunningPrompts();

  // What "initialize" gets from an agent with `config`, worked out without the server: the reply,
  // and the client's file-system flags when the parameters were taken (none for an error reply).
  // Any thread.
  struct InitializeOutcome {
    provider_acp::ACPMessage reply;
    std::optional<std::optional<provider_acp::ACPFSClientCapabilities>> fileSystem;
  };
  static InitializeOutcome answerInitialize(const provider_acp::ACPMessage::Request& request, const ACPConfig& config);

  const ACPConfig& config() const noexcept { return config_; }
  const std::shared_ptr<ACPSessionManager>& sessions() const noexcept { return sessions_; }
  const std::shared_ptr<ACPClientCapabilitiesStore>& clientCapabilities() const noexcept { return clientCapabilities_; }

  std::shared_ptr<ACPTurnCoordinator> coordinator;
  std::shared_ptr<ACPClientRequester> requester;
  // Called after every "initialize" has stored the client's file-system flags, before the reply.
  std::function<void()> onClientCapabilitiesUpdated;

 private:
  provider_acp::ACPMessage initialize(const provider_acp::ACPMessage::Request& request);
  std::optional<provider_acp::ACPMessage> newSession(const provider_acp::ACPMessage::Request& request);
  static platform::async::Task<void> answerNewSession(std::shared_ptr<ACPSessionManager> sessions,
                                                      std::function<void(const provider_acp::ACPMessage&)> send,
                                                      provider_acp::JSONValue id, std::string cwd);
  std::optional<provider_acp::ACPMessage> prompt(const provider_acp::ACPMessage::Request& request);

  ACPConfig config_;
  std::shared_ptr<ACPSessionManager> sessions_;
  std::shared_ptr<ACPClientCapabilitiesStore> clientCapabilities_;
};

}  // namespace kivo::plugin_acp
