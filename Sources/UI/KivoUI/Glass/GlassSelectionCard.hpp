#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

class KivoUITheme;

// A clickable card for one option among several: the content on the leading side and, when
// selected and `showCheckmark`, a check mark on the trailing side, inset 16, in a continuous rounded
// rectangle of radius 16. Selected: a tinted fill and a 2-point border; hovered (and not selected):
// a faint material fill; always a white hairline when not selected. Hovered cards grow to 1.006
// where motion is allowed. The caller owns the selection and changes it in `action`.
struct GlassSelectionCard {
  // The colours a card derives from its accent (checkmarkColor, else the theme's primary).
  struct Colors {
    Color checkmark;
    Color selectedFill;
    Color selectedBorder;
    bool operator==(const Colors&) const = default;
  };
  Colors colors(const KivoUITheme& theme) const;

  KivoTheme theme;
  bool isSelected = false;
  bool showCheckmark = true;
  std::optional<Color> checkmarkColor;
  std::optional<Color> selectedBackgroundColor;
  std::optional<Color> selectedBorderColor;
  std::function<void()> action;  // none: a click does nothing
  ui_core::AnyView content;

  // A copy whose check mark and border are `color` and whose fill is `color` at 0.15.
  GlassSelectionCard accent(Color color) const;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One provider in a list of choices: the title (subheadline, wrapping) and a subtitle (caption, two
// lines; none when empty) on a selection card with the check mark and a fill of primary at 0.12.
struct AppSettingsProviderRow {
  KivoTheme theme;
  std::string title;
  std::string subtitle;
  bool isSelected = false;
  std::function<void()> action;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
