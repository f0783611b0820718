#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The standard line of a settings page, in platform colours: an optional leading marker (a 24-point
// colour swatch, which wins over a symbol), the title with a suffix beside it, an optional
// description under it, and the trailing content pushed to the trailing edge. The row, padded 8 by
// 4, tints a rounded background under the pointer (primary at 0.05) and more while it is pressed
// and dragged at least 10 points (0.1); the tints ease out over 0.15 s and 0.1 s whatever the motion
// preference. With an action the row body is a plain button. Texts are shown verbatim.
//   AppSettingRow{.title = "Cache", .description = "Kept for 7 days", .content = Text("12 MB")}
struct AppSettingRow {
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> icon;  // a symbol name, shown when there is no leading colour
  std::optional<Color> leadingColor;
  std::optional<Color> titleColor;  // none: the platform's primary label colour
  ui_core::AnyView titleSuffix;     // beside the title; none by default
  std::function<void()> action;     // none: the row only shows
  ui_core::AnyView content;         // the trailing control, value or button

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A setting row whose trailing content is a small switch bound to `isOn` (screen readers name it by
// the title). Clicking the row outside the switch changes nothing.
struct AppSettingToggleRow {
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  ui_core::Binding<bool> isOn;

  ui_core::AnyView body() const;
};

// The ready-made rows over AppSettingRow: a read-only value, a row leading to another page, a
// command (its title red when destructive) and one choice of a list, with the footer of a group.
struct AppSettingValueRow {
  std::string title;
  std::string value;  // one line, truncated
  std::optional<std::string> description;
  std::optional<std::string> icon;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

struct AppSettingDisclosureRow {
  std::string title;
  std::optional<std::string> value;  // before the chevron, 6 points from it
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::function<void()> action;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

struct AppSettingActionRow {
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  bool isDestructive = false;
  std::function<void()> action;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A checkmark in an 18-point box that is always there, so the titles of a list stay put. Unlike the
// plain row, a leading symbol wins over a leading colour here.
struct AppSettingCheckmarkRow {
  std::string title;
  std::optional<std::string> description;
  bool isSelected = false;
  std::optional<Color> leadingColor;
  std::optional<std::string> leadingSystemImage;
  std::function<void()> action;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The explanation under a group of rows: footnote text wrapping over the full width, 16 in from
// both sides and 7 below the group.
struct AppSettingGroupFooter {
  std::string text;
  bool operator==(const AppSettingGroupFooter&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
