#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::provider_message_rendering {

// What the message views of one turn share: the turn, whether this is its last assistant text,
// whether it still runs, the text a copy takes and when it completed.
struct MessageTurnPresentationContext {
  std::string turnKey;
  std::optional<platform::foundation::UUID> agentTurnID{};
  bool isTailAssistantText = false;
  bool isRunning = false;
  std::string assistantCopyText{};
  std::optional<platform::foundation::Date> completedAt{};

  friend bool operator==(const MessageTurnPresentationContext&, const MessageTurnPresentationContext&) = default;
};

// The view-environment entries of a turn's message views: its presentation context (absent unless
// a host sets one) and whether the pointer is over the turn (false unless set). A value set on a
// view applies to the views inside it.
struct MessageTurnPresentationContextKey {
  using Value = std::optional<MessageTurnPresentationContext>;
  static Value defaultValue() { return std::nullopt; }
};
struct MessageTurnIsHoveredKey {
  using Value = bool;
  static Value defaultValue() { return false; }
};

}  // namespace kivo::provider_message_rendering
