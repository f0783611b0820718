#include "PluginACP/ACPSessionManager.hpp"

#include <string_view>
#include <utility>

namespace kivo::plugin_acp {

using provider_acp::ACPSessionId;

namespace {

constexpr std::string_view sessionPrefix = "sess_";

int lowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

ACPSessionManager::ACPSessionManager(std::shared_ptr<ACPSessionCreating> conversationFactory)
    : conversationFactory_(std::move(conversationFactory)) {}

std::optional<ACPSessionManager::UUID> ACPSessionManager::keyOf(const ACPSessionId& sessionID) {
  const std::string_view raw = sessionID.rawValue;
  UUID::Storage bytes{};
  if (raw.size() != sessionPrefix.size() + 2 * bytes.size() || !raw.starts_with(sessionPrefix)) return std::nullopt;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = lowerHexValue(raw[sessionPrefix.size() + 2 * i]);
    const int low = lowerHexValue(raw[sessionPrefix.size() + 2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::byte>((high << 4) | low);
  }
  return UUID(bytes);
}

ACPSessionId ACPSessionManager::idOf(const UUID& key) { return ACPSessionId(std::string(sessionPrefix) + key.lowercaseHex()); }

platform::async::Task<ACPSessionId> ACPSessionManager::createSession(std::string cwd,
                                                                     std::optional<std::string> title) {
  auto self = shared_from_this();
  // The conversation comes first, so a failure leaves nothing half made.
  const UUID conversation = co_await conversationFactory_->createConversation(std::move(title), cwd);
  const UUID key = UUID::random();
  bySession_[key] = Entry{conversation, &*cwds_.insert(std::move(cwd)).first};
  byConversation_[conversation] = key;
  co_return idOf(key);
}

std::optional<ACPSessionManager::SessionRecord> ACPSessionManager::record(const ACPSessionId& sessionID) const {
  const auto key = keyOf(sessionID);
  if (!key) return std::nullopt;
  const auto found = bySession_.find(*key);
  if (found == bySession_.end()) return std::nullopt;
  return SessionRecord{found->second.conversationID, *found->second.cwd};
}

std::optional<ACPSessionManager::UUID> ACPSessionManager::conversationID(const ACPSessionId& sessionID) const {
  const auto key = keyOf(sessionID);
  if (!key) return std::nullopt;
  const auto found = bySession_.find(*key);
  if (found == bySession_.end()) return std::nullopt;
  return found->second.conversationID;
}

std::optional<ACPSessionId> ACPSessionManager::sessionID(const UUID& conversationID) const {
  const auto found = byConversation_.find(conversationID);
  if (found == byConversation_.end()) return std::nullopt;
  return idOf(found->second);
}

void ACPSessionManager::removeSession(const ACPSessionId& sessionID) {
  const auto key = keyOf(sessionID);
  if (!key) return;
  const auto found = bySession_.find(*key);
  if (found == bySession_.end()) return;
  byConversation_.erase(found->second.conversationID);
  bySession_.erase(found);
}

}  // namespace kivo::plugin_acp
