#pragma once

#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Interaction.hpp"

namespace kivo::kivo_ui {

// A shortcut as this desktop's menus write it: the modifiers in the order Ctrl, Alt, Shift, Super,
// each followed by "+", then the key's name (Return, Esc, Space, Backspace, Del, Tab, Up, Down,
// Left, Right, or the character upper-cased): "Ctrl+Shift+S".
std::string shortcutDescription(const ui_core::KeyboardShortcut& shortcut);

// The view with a tooltip: the text of `key` in the application's string table, followed, when
// there is a shortcut, by the text of the key " (%@)" with the shortcut's description in place of
// its "%@" (untranslated: a space, the description in parentheses). The layout is the view's own
// either way.
ui_core::AnyView appTooltip(ui_core::AnyView view, const std::string& key,
                            const std::optional<ui_core::KeyboardShortcut>& shortcut = std::nullopt);

}  // namespace kivo::kivo_ui
