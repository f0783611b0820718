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

// Any content padded 16 on every side, transparent until the pointer is over it; hovered, a faint
// material fill (0.2) and a white hairline (0.08) in a continuous rounded rectangle of radius 8,
// fading over 0.15 s where motion is allowed. The whole padded area takes the pointer.
struct GlassRow {
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The heading of a group: an optional symbol (20 points in a 32-wide frame, the theme's primary
// unless coloured), a verbatim title and an optional subtitle 4 below it, pushed to the leading edge.
struct GlassSectionHeader {
  KivoTheme theme;
  std::optional<std::string> icon;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<Color> iconColor;
  double spacing = 8;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
