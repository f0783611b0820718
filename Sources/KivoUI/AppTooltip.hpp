#pragma once

#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Interaction.hpp"

namespace kivo::kivo_ui {

// A shortcut as menus write it: the modifier symbols in the order ⌘⌥⌃⇧, then the key's name
// (↩, Esc, Space, ⌫, ⌦, ⇥, arrows, or the character upper-cased).
std::string shortcutDescription(const ui_core::KeyboardShortcut& shortcut);

// The view with a tooltip: the text, followed by " (" + the shortcut + ")" when there is one. The
// layout is the view's own either way.
ui_core::AnyView appTooltip(ui_core::AnyView view, const std::string& text,
                            const std::optional<ui_core::KeyboardShortcut>& shortcut = std::nullopt);

}  // namespace kivo::kivo_ui
