#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/Geometry.hpp"

namespace kivo::ui_core {

// The pointer entering, moving over (with its location in the view's own coordinates) or leaving a
// view.
struct HoverPhase {
  bool active = false;
  Point location;
  bool operator==(const HoverPhase&) const = default;
};

// A drag in the view's coordinates: where it started, where the pointer is, and the distance.
struct DragValue {
  Point startLocation;
  Point location;
  Size translation() const { return {location.x - startLocation.x, location.y - startLocation.y}; }
};

struct DragGesture {
  // The pointer must move this far from where it went down before the drag begins (a shorter
  // movement stays a click).
  double minimumDistance = 10;
  // Recognised beside the gestures of the views inside it (a button's click among them) instead of
  // in their place: a press on an inner control also drives this drag.
  bool simultaneous = false;
  std::function<void(const DragValue&)> onChanged;
  std::function<void(const DragValue&)> onEnded;
};

// A pinch on a touchpad: its factor relative to where the pinch began (1 at the start).
struct MagnificationGesture {
  // The factor must move this far from 1 before the gesture is recognised.
  double minimumScaleDelta = 0.01;
  std::function<void(double magnification)> onChanged;
  std::function<void(double magnification)> onEnded;
};

// What a drag carries to where it is dropped: text, URLs, or both.
struct DragPayload {
  std::string text;
  std::vector<std::string> urls;
  bool empty() const { return text.empty() && urls.empty(); }
  bool operator==(const DragPayload&) const = default;
};

// How far the pointer must move from where it went down before a drag of a payload begins.
inline constexpr double dragMinimumDistance = 10;

enum class KeyModifier : unsigned { none = 0, command = 1, option = 2, control = 4, shift = 8 };
constexpr KeyModifier operator|(KeyModifier a, KeyModifier b) { return KeyModifier(unsigned(a) | unsigned(b)); }

// A key as the back end reports it: a named key or the character it types (lower case).
struct Key {
  enum class Named { none, returnKey, escape, tab, space, deleteBackward, deleteForward, upArrow, downArrow, leftArrow, rightArrow };
  Named named = Named::none;
  char32_t character = 0;
  bool operator==(const Key&) const = default;

  static constexpr Key returnKey() { return {Named::returnKey}; }
  static constexpr Key escape() { return {Named::escape}; }
  static constexpr Key tab() { return {Named::tab}; }
  static constexpr Key character_(char32_t c) { return {Named::none, c}; }
};

struct KeyboardShortcut {
  Key key;
  KeyModifier modifiers = KeyModifier::command;
  bool operator==(const KeyboardShortcut&) const = default;
};

struct KeyEvent {
  Key key;
  KeyModifier modifiers = KeyModifier::none;
  // The text the key types as the back end reports it (shift applied, a control character with
  // control), or what an input method commits; empty for keys that type nothing.
  std::string text;
};

enum class Cursor { arrow, pointingHand, iBeam, resizeLeftRight, resizeUpDown, openHand, closedHand };

enum class ButtonRole { none, destructive, cancel };

// One entry of a context menu or menu: an action, a divider, or a submenu.
struct MenuItem {
  std::string title;
  std::string symbol;
  ButtonRole role = ButtonRole::none;
  bool isEnabled = true;
  bool isDivider = false;
  std::optional<KeyboardShortcut> shortcut;
  std::function<void()> action;
  std::vector<MenuItem> children;

  static MenuItem divider() {
    MenuItem item;
    item.isDivider = true;
    return item;
  }
};

}  // namespace kivo::ui_core
