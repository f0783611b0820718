#pragma once

#include <functional>
#include <optional>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

class KivoUITheme;

// A full-width list row: the caller's content inset 16 by 8 at the leading edge, on a square tinted
// surface with an outline. Selection wins over an accent colour, which wins over the hover tint; a
// selected row keeps its colours under the pointer. Hovered, the row takes a soft shadow and (where
// motion is allowed) scales to 1.004, eased over 0.15 s. With an action the whole row is a plain
// button; without one it only shows. A button in the content takes the clicks on it either way.
struct AppListRow {
  struct Look {
    Color fill;
    std::optional<Color> border;
    bool operator==(const Look&) const = default;
  };
  static Look look(const KivoUITheme& theme, bool isSelected, const std::optional<Color>& accent, bool isHovered);

  KivoTheme theme;
  bool isSelected = false;
  std::optional<Color> accent;
  std::function<void()> action;  // none: display only
  ui_core::AnyView content;

  AppListRow(bool isSelected, std::optional<Color> accent, std::function<void()> action, ui_core::AnyView content)
      : isSelected(isSelected), accent(accent), action(std::move(action)), content(std::move(content)) {}
  AppListRow(bool isSelected, std::optional<Color> accent, ui_core::AnyView content)
      : AppListRow(isSelected, accent, {}, std::move(content)) {}

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
