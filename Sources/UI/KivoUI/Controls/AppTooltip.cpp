#include "KivoUI/Controls/AppTooltip.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUICore/LocalizedKeys.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

bool has(KeyModifier set, KeyModifier one) { return (unsigned(set) & unsigned(one)) != 0; }

std::string keyName(const Key& key) {
  using Named = Key::Named;
  switch (key.named) {
    case Named::returnKey: return "↩";
    case Named::escape: return "Esc";
    case Named::space: return "Space";
    case Named::deleteBackward: return "⌫";
    case Named::deleteForward: return "⌦";
    case Named::tab: return "⇥";
    case Named::upArrow: return "↑";
    case Named::downArrow: return "↓";
    case Named::leftArrow: return "←";
    case Named::rightArrow: return "→";
    case Named::none: break;
  }
  switch (key.character) {
    case 13: return "↩";
    case 27: return "Esc";
    case 32: return "Space";
    case 127: return "⌫";
    case 8: return "⌦";
    case 9: return "⇥";
    default: break;
  }
  std::string text;
  platform::unicode::appendUTF8(text, key.character);
  return platform::unicode::uppercased(text);
}

}  // namespace

std::string shortcutDescription(const KeyboardShortcut& shortcut) {
  std::string out;
  if (has(shortcut.modifiers, KeyModifier::command)) out += "⌘";
  if (has(shortcut.modifiers, KeyModifier::option)) out += "⌥";
  if (has(shortcut.modifiers, KeyModifier::control)) out += "⌃";
  if (has(shortcut.modifiers, KeyModifier::shift)) out += "⇧";
  return out + keyName(shortcut.key);
}

AnyView appTooltip(AnyView view, const std::string& key, const std::optional<KeyboardShortcut>& shortcut) {
  std::string text = localizedKeyText(key);
  if (shortcut)
    text += localization_kit::KivoLocalization::fillingPlaceholders(localizedKeyText(" (%@)"),
                                                                     {shortcutDescription(*shortcut)});
  return view.help(std::move(text));
}

}  // namespace kivo::kivo_ui
