#include "PluginACP/ACPSessionManager.hpp"

#include <utility>

namespace kivo::plugin_acp {

using provider_acp::ACPSessionId;

ACPSessionManager::ACPSessionManager(std::shared_ptr<ACPSessionCreating> conversationFactory)
    : conversationFactory_(std::move(conversationFactory)) {}

platform::async::Task<ACPSessionId> ACPSessionManager::createSession(std::string cwd,
                                                                     std::optional<std::string> title) {
  auto self = shared_from_this();
  // The conversation comes first, so a failure leaves nothing half made.
  const UUID conversation = co_await conversationFactory_->createConversation(std::move(title), cwd);
  ACPSessionId id("sess_" + UUID::random().lowercaseHex());
  bySession_[id] = SessionRecord{conversation, std::move(cwd), platform::foundation::Date::now()};
  byConversation_[conversation] = id;
  co_return id;
}

std::optional<ACPSessionManager::SessionRecord> ACPSessionManager::record(const ACPSessionId& sessionID) const {
  const auto found = bySession_.find(sessionID);
  if (found == bySession_.end()) return std::nullopt;
  return found->second;
}

std::optional<ACPSessionManager::UUID> ACPSessionManager::conversationID(const ACPSessionId& sessionID) const {
  const auto found = bySession_.find(sessionID);
  if (found == bySession_.end()) return std::nullopt;
  return found->second.conversationID;
}

std::optional<ACPSessionId> ACPSessionManager::sessionID(const UUID& conversationID) const {
  const auto found = byConversation_.find(conversationID);
  if (found == byConversation_.end()) return std::nullopt;
  return found->second;
}

void ACPSessionManager::removeSession(const ACPSessionId& sessionID) {
  const auto found = bySession_.find(sessionID);
  if (found == bySession_.end()) return;
  byConversation_.erase(found->second.conversationID);
  bySession_.erase(found);
}

}  // namespace kivo::plugin_acp
