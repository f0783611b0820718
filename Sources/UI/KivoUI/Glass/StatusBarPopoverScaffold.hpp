#pragma once

#include <optional>
#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The layout of a small status-bar popover, 16 apart: a header (an optional symbol 18 wide, the
// title over an optional subtitle, at least 8 points of room, the accessory at the trailing end), an
// optional glass divider, the content in caption and the theme's primary text unless it sets its
// own, tinted with the theme's primary, and the footer in caption2 and secondary text. Texts are shown verbatim; the host gives
// width, inset and background.
//   StatusBarPopoverScaffold{.title = "Token Plan", .systemImage = "chart.bar.fill", .content = rows}
struct StatusBarPopoverScaffold {
  KivoTheme theme;
  std::string title;
  std::optional<std::string> systemImage;
  std::optional<Color> systemImageColor;  // none: the theme's primary
  std::optional<std::string> subtitle;
  bool showsHeaderDivider = true;
  ui_core::AnyView headerAccessory;
  ui_core::AnyView content;
  ui_core::AnyView footer;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A label and value line: the label (secondary) in a column exactly `labelWidth` wide, the value
// (selectable) after it, both caption, 8 apart.
struct StatusBarPopoverInfoRow {
  KivoTheme theme;
  std::string label;
  std::string value;
  std::optional<Color> valueColor;
  double labelWidth = 80;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A value (caption medium, digits of equal width) over its caption (caption2, tertiary), centred.
struct StatusBarPopoverMetricBadge {
  KivoTheme theme;
  std::string label;
  std::string value;
  std::optional<Color> tint;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
