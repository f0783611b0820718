#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::provider_message_rendering {

// What the message views of one turn share: the turn, whether this is its last assistant text,
// whether it still runs, the text a copy takes and when it completed. A host's view environment
// carries one (absent by default) beside a hovered flag for the turn (false by default).
struct MessageTurnPresentationContext {
  std::string turnKey;
  std::optional<platform::foundation::UUID> agentTurnID{};
  bool isTailAssistantText = false;
  bool isRunning = false;
  std::string assistantCopyText{};
  std::optional<platform::foundation::Date> completedAt{};

  friend bool operator==(const MessageTurnPresentationContext&, const MessageTurnPresentationContext&) = default;
};

}  // namespace kivo::provider_message_rendering
