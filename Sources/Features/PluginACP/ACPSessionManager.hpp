#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "PluginACP/ACPAdapterProtocols.hpp"
#include "ProviderACP/ACPSessionId.hpp"

namespace kivo::plugin_acp {

// The server's table of ACP sessions. Each session opened with "session/new" is bound to exactly
// one new conversation and remembers the working directory the client sent, unchanged. Sessions
// live in memory for the life of the process, so each keeps little: a session's id is made of its
// conversation's 16 bytes, which alone key its entry both ways, and its working directory is shared
// with the other sessions opened there. Main actor only.
class ACPSessionManager : public std::enable_shared_from_this<ACPSessionManager> {
 public:
  using UUID = platform::foundation::UUID;

  struct SessionRecord {
    UUID conversationID;
    std::string cwd;  // exactly as the client sent it
    friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
  };

  explicit ACPSessionManager(std::shared_ptr<ACPSessionCreating> conversationFactory);

  // Creates the session's conversation (project path `cwd`, the given title, no model) and waits
  // until it is stored; the session's id is "sess_" + the conversation id's 32 lower-case
  // hexadecimal digits. A failing factory leaves no entry behind and its error propagates unchanged.
  platform::async::Task<provider_acp::ACPSessionId> createSession(std::string cwd, std::optional<std::string> title);

  std::optional<SessionRecord> record(const provider_acp::ACPSessionId& sessionID) const;
  std::optional<UUID> conversationID(const provider_acp::ACPSessionId& sessionID) const;
  std::optional<provider_acp::ACPSessionId> sessionID(const UUID& conversationID) const;
  void removeSession(const provider_acp::ACPSessionId& sessionID);
  std::size_t sessionCount() const noexcept { return sessions_.size(); }

 private:
  // The 16 bytes an id this manager made stands for; none for any other string.
  static std::optional<UUID> keyOf(const provider_acp::ACPSessionId& sessionID);
  static provider_acp::ACPSessionId idOf(const UUID& key);

  std::shared_ptr<ACPSessionCreating> conversationFactory_;
  std::unordered_set<std::string> cwds_;
  // By conversation id, which is the session id's key; the working directory in cwds_.
  std::unordered_map<UUID, const std::string*> sessions_;
};

}  // namespace kivo::plugin_acp
