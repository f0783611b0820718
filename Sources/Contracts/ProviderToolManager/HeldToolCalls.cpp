#include "ProviderToolManager/HeldToolCalls.hpp"

#include <algorithm>

#include "Platform/Foundation/Digest.hpp"

namespace kivo::provider_tool_manager {

HeldToolCalls::Entry HeldToolCalls::entryFor(UUID conversationID, const std::optional<UUID>& turnID,
                                             const kit_agent_tool::ToolCall& call) {
  return Entry{conversationID, turnID, call.id, call.name, platform::foundation::sha256Hex(call.arguments)};
}

void HeldToolCalls::hold(UUID conversationID, const std::optional<UUID>& turnID, const kit_agent_tool::ToolCall& call) {
  auto entry = entryFor(conversationID, turnID, call);
  if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) entries_.push_back(std::move(entry));
}

bool HeldToolCalls::release(UUID conversationID, const std::optional<UUID>& turnID,
                            const kit_agent_tool::ToolCall& call) {
  const auto found = std::find(entries_.begin(), entries_.end(), entryFor(conversationID, turnID, call));
  if (found == entries_.end()) return false;
  entries_.erase(found);
  return true;
}

bool HeldToolCalls::contains(UUID conversationID, const std::optional<UUID>& turnID,
                             const kit_agent_tool::ToolCall& call) const {
  return std::find(entries_.begin(), entries_.end(), entryFor(conversationID, turnID, call)) != entries_.end();
}

void HeldToolCalls::forgetConversation(UUID conversationID) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.conversationID == conversationID; });
}

void HeldToolCalls::forgetTurns(const std::vector<UUID>& turnIDs, UUID conversationID) {
  std::erase_if(entries_, [&](const Entry& entry) {
    return entry.conversationID == conversationID && entry.turnID &&
           std::find(turnIDs.begin(), turnIDs.end(), *entry.turnID) != turnIDs.end();
  });
}

}  // namespace kivo::provider_tool_manager
