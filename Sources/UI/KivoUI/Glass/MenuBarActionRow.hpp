#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The clickable line of a menu-bar popover: a symbol (11 points, 18 wide) tinted `color`, the title
// (a key or verbatim) and, for choices, a trailing checkmark, padded 12 by 6. Under the pointer the
// whole row takes the accent at 0.16 with square corners and everything turns the primary label
// colour, at once. The checkmark shows as `showCheckmark` says, else as `isSelected` does.
struct MenuBarActionRow {
  ContentText title;
  std::string icon;
  Color color;
  bool isSelected = false;
  std::optional<bool> showCheckmark;
  std::function<void()> action;

  bool showsCheckmark() const { return showCheckmark.value_or(isSelected); }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
