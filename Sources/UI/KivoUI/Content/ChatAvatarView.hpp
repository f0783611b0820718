#pragma once

#include "KivoUI/Content/AppAvatar.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::kivo_ui {

enum class ChatAvatarKind { assistant, user, tool, status, error, system };

// The avatars shown beside chat messages, one per kind of sender: 24-point round badges in fixed
// colours. Each is made once, on first use, and shared; the system one's grey follows the active
// chrome theme's appearance at that moment and keeps it.
namespace AvatarView {
const AppAvatar& assistant();
const AppAvatar& user();
const AppAvatar& tool();
const AppAvatar& status();
const AppAvatar& error();
const AppAvatar& system();
const AppAvatar& of(ChatAvatarKind kind);
}  // namespace AvatarView

// The avatar of a kind of sender. A change of kind replaces the avatar (its hover starts afresh).
struct ChatAvatarView {
  ChatAvatarKind kind = ChatAvatarKind::assistant;

  bool operator==(const ChatAvatarView&) const = default;
  ui_core::AnyView body() const;
};

}  // namespace kivo::kivo_ui
