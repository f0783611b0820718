#include "KivoUI/Content/ChatAvatarView.hpp"

#include <string>

#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUICore/Identity.hpp"

namespace kivo::kivo_ui {

namespace {

// The preset of a kind: its symbol, its tint and the tint's opacity behind the symbol.
AppAvatar makePreset(ChatAvatarKind kind) {
  struct Row {
    const char* symbol;
    const char* hex;
    double backgroundOpacity;
  };
  Row row{"bolt.shield.fill", nullptr, 0.1};
  switch (kind) {
    case ChatAvatarKind::assistant: row = {"cpu", "7C6FFF", 0.1}; break;
    case ChatAvatarKind::user: row = {"person.fill", "0A84FF", 0.1}; break;
    case ChatAvatarKind::tool: row = {"gearshape.2.fill", "98989E", 0.1}; break;
    case ChatAvatarKind::status: row = {"sparkles", "FF9F0A", 0.12}; break;
    case ChatAvatarKind::error: row = {"exclamationmark.triangle.fill", "FF453A", 0.12}; break;
    case ChatAvatarKind::system: break;
  }
  // The system grey follows the active chrome theme's appearance at the moment it is made.
  const Color tint = row.hex ? colorFromHex(row.hex) : adaptiveHexColor("6B6B7B", "EBEBF5");
  return AppAvatar{row.symbol, tint, tint.withOpacity(row.backgroundOpacity), 24};
}

// A function-local static per kind: each preset is made on its own first use, safely even when
// two threads arrive together.
template <ChatAvatarKind kind>
const AppAvatar& preset() {
  static const AppAvatar avatar = makePreset(kind);
  return avatar;
}

}  // namespace

namespace AvatarView {

const AppAvatar& assistant() { return preset<ChatAvatarKind::assistant>(); }
const AppAvatar& user() { return preset<ChatAvatarKind::user>(); }
const AppAvatar& tool() { return preset<ChatAvatarKind::tool>(); }
const AppAvatar& status() { return preset<ChatAvatarKind::status>(); }
const AppAvatar& error() { return preset<ChatAvatarKind::error>(); }
const AppAvatar& system() { return preset<ChatAvatarKind::system>(); }

const AppAvatar& of(ChatAvatarKind kind) {
  switch (kind) {
    case ChatAvatarKind::assistant: return assistant();
    case ChatAvatarKind::user: return user();
    case ChatAvatarKind::tool: return tool();
    case ChatAvatarKind::status: return status();
    case ChatAvatarKind::error: return error();
    case ChatAvatarKind::system: break;
  }
  return system();
}

}  // namespace AvatarView

ui_core::AnyView ChatAvatarView::body() const {
  // One identity per kind: another kind is another avatar, not this one updated.
  return ui_core::AnyView(AvatarView::of(kind)).id(ui_core::Identity(static_cast<std::int64_t>(kind)));
}

}  // namespace kivo::kivo_ui
