#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/Geometry.hpp"

namespace kivo::ui_core {

enum class AccessibilityRole {
  none,
  group,
  staticText,
  image,
  button,
  link,
  textField,
  secureTextField,
  toggle,
  slider,
  tabList,
  tab,
  list,
  scrollArea,
  menu,
  menuItem,
  popover,
  dialog,
  header,
  progressIndicator
};
const char* toString(AccessibilityRole role);

// What a view's children become in the accessibility tree: elements of their own below it
// (contain), merged into this element's label (combine), or nothing (ignore).
enum class AccessibilityChildBehavior { contain, combine, ignore };

// What a view sets about itself; unset fields take what the view's kind gives.
struct AccessibilityAttributes {
  std::optional<AccessibilityRole> role;
  std::optional<std::string> label;
  std::optional<std::string> value;
  std::optional<std::string> identifier;
  std::optional<std::string> hint;
  bool hidden = false;
  bool isSelected = false;
  std::optional<AccessibilityChildBehavior> children;
  bool operator==(const AccessibilityAttributes&) const = default;
  // Every field at its default, asked of every node its view builds: field by field, without
  // comparing strings.
  bool isEmpty() const {
    return !role && !label && !value && !identifier && !hint && !hidden && !isSelected && !children;
  }
};

// One element of the tree a screen reader sees. `node` is the view node it stands for (the back end
// routes actions there). A secure field's value is a mask, never its text.
struct AccessibilityElement {
  std::uint64_t node = 0;
  AccessibilityRole role = AccessibilityRole::group;
  std::string label;
  std::string value;
  std::string identifier;
  std::string hint;
  Rect frame;
  bool isEnabled = true;
  bool isFocused = false;
  bool isSelected = false;
  bool canPress = false;
  std::vector<AccessibilityElement> children;

  // One line per element, indented by depth: "role \"label\" value=… id=…".
  std::string dump(int depth = 0) const;
};

}  // namespace kivo::ui_core
