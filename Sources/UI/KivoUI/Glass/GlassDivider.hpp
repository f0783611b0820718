#pragma once

#include <optional>
#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Geometry.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A horizontal hairline `thickness` high across the offered width, fading from clear to white at
// `opacity` and back.
struct GlassDivider {
  double thickness = 1;
  double opacity = 0.1;
  bool operator==(const GlassDivider&) const = default;
  ui_core::AnyView body() const;
};

// A frosted, darkened cover: black at `opacity` in front of the regular material, the view's size.
ui_core::AnyView appGlassOverlay(ui_core::AnyView view, double opacity);

// A glass card with a header (symbol, verbatim title and subtitle) over the caller's content,
// 8 apart; the content's own column is 4 apart.
struct GlassInfoCard {
  KivoTheme theme;
  std::string title;
  std::string icon;
  std::optional<Color> iconColor;  // none: the theme's primary
  std::optional<std::string> subtitle;
  double cornerRadius = 12;
  ui_core::EdgeInsets padding{16, 16, 16, 16};
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A detail line: the label in a column `labelWidth` wide (wrapping inside it), a colon in the font
// around the row, and the value (footnote medium), top-aligned; the value can be selected when
// `isValueSelectable`.
struct GlassKeyValueRow {
  KivoTheme theme;
  std::string label;
  std::string value;
  double labelWidth = 100;
  bool isValueSelectable = true;
  std::optional<Color> valueColor;  // none: the theme's primary text
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
