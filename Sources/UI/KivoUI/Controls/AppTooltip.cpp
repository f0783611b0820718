/*
 * Turns a keyboard shortcut into readable text and appends it to a view's tooltip. `appTooltip`
 * calls `shortcutDescription`, which writes the modifiers and leaves the last part to `keyName`.
 */
#include "KivoUI/Controls/AppTooltip.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUICore/LocalizedKeys.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

// Modifiers are bits of one set, so a non-zero overlap means that `one` is contained in `set`.
bool has(KeyModifier set, KeyModifier one) { return (unsigned(set) & unsigned(one)) != 0; }

// A named key wins; the character is looked at only when the name is `none`.
std::string keyName(const Key& key) {
  using Named = Key::Named;
  switch (key.named) {
    case Named::returnKey: return "Return";
    case Named::escape: return "Esc";
    case Named::space: return "Space";
    case Named::deleteBackward: return "Backspace";
    case Named::deleteForward: return "Del";
    case Named::tab: return "Tab";
    case Named::upArrow: return "Up";
    case Named::downArrow: return "Down";
    case Named::leftArrow: return "Left";
    case Named::rightArrow: return "Right";
    case Named::none: break;
  }
  // These control characters have no printable form, so they get words. Any other character is
  // encoded as UTF-8 and upper-cased, so 's' becomes "S".
  switch (key.character) {
    case 13: return "Return";
    case 27: return "Esc";
    case 32: return "Space";
    case 127: return "Backspace";
    case 8: return "Del";
    case 9: return "Tab";
    default: break;
  }
  std::string text;
  platform::unicode::appendUTF8(text, key.character);
  return platform::unicode::uppercased(text);
}

}  // namespace

std::string shortcutDescription(const KeyboardShortcut& shortcut) {
  std::string out;
  // The back end takes the command modifier from Ctrl, the option one from Alt and control from
  // the Super key.
  if (has(shortcut.modifiers, KeyModifier::command)) out += "Ctrl+";
  if (has(shortcut.modifiers, KeyModifier::option)) out += "Alt+";
  if (has(shortcut.modifiers, KeyModifier::shift)) out += "Shift+";
  if (has(shortcut.modifiers, KeyModifier::control)) out += "Super+";
  return out + keyName(shortcut.key);
}

AnyView appTooltip(AnyView view, const std::string& key, const std::optional<KeyboardShortcut>& shortcut) {
  std::string text = localizedKeyText(key);
  // The suffix is a table entry too, so a translation can change its spacing or brackets. With the
  // text "Save" and command plus 's', the untranslated result is "Save (Ctrl+S)".
  if (shortcut)
    text += localization_kit::KivoLocalization::fillingPlaceholders(localizedKeyText(" (%@)"),
                                                                     {shortcutDescription(*shortcut)});
  return view.help(std::move(text));
}

}  // namespace kivo::kivo_ui
