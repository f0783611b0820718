/*
 * Session ids and conversation ids are converted into each other by formatting and parsing alone,
 * so one map keyed by conversation serves lookups from either side. Parsing proves only the shape
 * of an id, and the lookups then check the map. Map values point at strings in the set of working
 * directories, which stay at their addresses when the set grows.
 */
#include "PluginACP/ACPSessionManager.hpp"

#include <string_view>
#include <utility>

namespace kivo::plugin_acp {

using provider_acp::ACPSessionId;

namespace {

constexpr std::string_view sessionPrefix = "sess_";

// Upper-case digits are refused, so each session has a single valid spelling of its id.
int lowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

ACPSessionManager::ACPSessionManager(std::shared_ptr<ACPSessionCreating> conversationFactory)
    : conversationFactory_(std::move(conversationFactory)) {
  // An entry for every session made, for the life of the process: four entries to a bucket keep
  // the bucket array a quarter of its size, for a lookup that walks a few more entries.
  sessions_.max_load_factor(4.0f);
}

std::optional<ACPSessionManager::UUID> ACPSessionManager::keyOf(const ACPSessionId& sessionID) {
  const std::string_view raw = sessionID.rawValue;
  UUID::Storage bytes{};
  // The length must be 5 + 2 * 16 = 37 characters, which also keeps every index in the loop within
  // the string.
  if (raw.size() != sessionPrefix.size() + 2 * bytes.size() || !raw.starts_with(sessionPrefix)) return std::nullopt;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = lowerHexValue(raw[sessionPrefix.size() + 2 * i]);
    const int low = lowerHexValue(raw[sessionPrefix.size() + 2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit is the high half: "3f" gives (3 << 4) | 15 = 63.
    bytes[i] = static_cast<std::byte>((high << 4) | low);
  }
  return UUID(bytes);
}

ACPSessionId ACPSessionManager::idOf(const UUID& key) { return ACPSessionId(std::string(sessionPrefix) + key.lowercaseHex()); }

platform::async::Task<ACPSessionId> ACPSessionManager::createSession(std::string cwd,
                                                                     std::optional<std::string> title) {
  // Keeps the manager alive while the coroutine is suspended; it must therefore be owned by a
  // shared_ptr.
  auto self = shared_from_this();
  // The conversation comes first, so a failure leaves nothing half made.
  const UUID conversation = co_await conversationFactory_->createConversation(std::move(title), cwd);
  // For a directory already in the set, insert() returns the existing string, so both sessions
  // point at one copy.
  sessions_[conversation] = &*cwds_.insert(std::move(cwd)).first;
  co_return idOf(conversation);
}

std::optional<ACPSessionManager::SessionRecord> ACPSessionManager::record(const ACPSessionId& sessionID) const {
  const auto key = keyOf(sessionID);
  if (!key) return std::nullopt;
  const auto found = sessions_.find(*key);
  if (found == sessions_.end()) return std::nullopt;
  return SessionRecord{found->first, *found->second};
}

std::optional<ACPSessionManager::UUID> ACPSessionManager::conversationID(const ACPSessionId& sessionID) const {
  const auto key = keyOf(sessionID);
  if (!key || !sessions_.contains(*key)) return std::nullopt;
  return *key;
}

std::optional<ACPSessionId> ACPSessionManager::sessionID(const UUID& conversationID) const {
  if (!sessions_.contains(conversationID)) return std::nullopt;
  return idOf(conversationID);
}

// The directory string stays in cwds_, since other sessions may still point at it. An unknown id
// changes nothing.
void ACPSessionManager::removeSession(const ACPSessionId& sessionID) {
  const auto key = keyOf(sessionID);
  if (key) sessions_.erase(*key);
}

}  // namespace kivo::plugin_acp
