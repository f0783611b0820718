#pragma once

#include <optional>
#include <string>
#include <variant>

namespace kivo::provider_chat_section {

// A chat context the column can be in; `context` scopes of sections refer to its id.
struct ChatContext {
  std::string id;
  std::string title;
  std::optional<std::string> subtitle{};
  std::optional<std::string> systemImage{};

  // "com.vorlane.kivo.chat.default", "Chat", no subtitle, "bubble.left.and.bubble.right".
  static const ChatContext& defaultContext();

  friend bool operator==(const ChatContext&, const ChatContext&) = default;
};

// Where a contribution applies: in every context, or only while the active context has this id.
class ChatSectionScope {
 public:
  static ChatSectionScope global() { return ChatSectionScope(); }
  static ChatSectionScope context(std::string contextID) { return ChatSectionScope(std::move(contextID)); }

  bool isGlobal() const { return !contextID_.has_value(); }
  // The context id of a `context` scope; none for `global`.
  const std::optional<std::string>& contextID() const { return contextID_; }

  friend bool operator==(const ChatSectionScope&, const ChatSectionScope&) = default;

 private:
  ChatSectionScope() = default;
  explicit ChatSectionScope(std::string contextID) : contextID_(std::move(contextID)) {}
  std::optional<std::string> contextID_;
};

// A section of the main stack (takes the remaining height) or one pinned at the column's foot.
enum class ChatSectionPlacement { stack, bottomFixed };

// The ends of the header row, the toolbar strip below it and the action bar at the foot.
enum class ChatSectionBarPlacement {
  header,
  headerTrailing,
  toolbarLeading,
  toolbarTrailing,
  actionLeading,
  actionTrailing
};

}  // namespace kivo::provider_chat_section
