#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KitAgentTool/ToolCall.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::provider_tool_manager {

// The calls a tool manager stopped at to ask the user, so that an approval runs exactly the call
// that was shown: an entry is the conversation, the turn, the call id, the tool name and a digest of
// the arguments text. An approval takes its entry away, so one question runs its call at most once.
// Main actor only.
class HeldToolCalls {
 public:
  using UUID = platform::foundation::UUID;

  // Remembers the call; holding the same call again keeps one entry.
  void hold(UUID conversationID, const std::optional<UUID>& turnID, const kit_agent_tool::ToolCall& call);
  // True, and the entry is gone, when exactly this call is held in that conversation and turn.
  bool release(UUID conversationID, const std::optional<UUID>& turnID, const kit_agent_tool::ToolCall& call);
  bool contains(UUID conversationID, const std::optional<UUID>& turnID, const kit_agent_tool::ToolCall& call) const;

  void forgetConversation(UUID conversationID);
  void forgetTurns(const std::vector<UUID>& turnIDs, UUID conversationID);

  std::size_t size() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    UUID conversationID;
    std::optional<UUID> turnID;
    std::string toolCallID;
    std::string toolName;
    std::string argumentsDigest;

    bool operator==(const Entry&) const = default;
  };

  static Entry entryFor(UUID conversationID, const std::optional<UUID>& turnID, const kit_agent_tool::ToolCall& call);

  std::vector<Entry> entries_;
};

}  // namespace kivo::provider_tool_manager
