#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

class KivoUITheme;

// One entry of a sidebar list: an optional small symbol in a 14-point column, a one-line title
// (semibold while selected), free space and the caller's trailing view, inset 12 by 5 across the
// full column width. Selected, it is filled with the primary colour at 0.12; hovered, with the
// secondary text at 0.08 and (where motion is allowed) scaled to 1.004. Its whole frame is a plain
// button running the action; selection stays the caller's.
struct AppSidebarRow {
  std::string title;
  std::optional<std::string> systemImage;
  std::optional<Color> leadingColor;
  bool isSelected = false;
  std::function<void()> action;  // none: a click does nothing
  ui_core::AnyView trailing;

  // The fill for a state: selection wins over hover.
  static Color fill(const KivoUITheme& theme, bool isSelected, bool isHovered);

  // Its action is a closure, so the view is evaluated again whenever its parent is.
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
