#pragma once

#include <optional>

#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

class KivoUITheme;

// The scaffold family of settings views: theme colours, texts given as application string keys or
// verbatim (ContentText), and inputs bound to the caller's state.

// A section: an optional title (subheadline, semibold) and subtitle (caption) 2 apart, 2 in from
// both sides, `spacing` above the content block, whose children are centred 6 apart. Without title
// and subtitle there is no header and no gap.
struct AppSettingsSection {
  KivoTheme theme;
  std::optional<ContentText> title;
  std::optional<ContentText> subtitle;
  double spacing = 12;
  ui_core::AnyView content;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A bare row container: the content padded and stretched to the full width at the leading edge, on
// a continuous rounded list-row surface of radius 8. Highlight wins over selection, which wins over
// hover, for the fill; the border is the selected one, else the hovered one, else none. Hovered, the
// row scales to 1.004 where motion is allowed, fill, border and scale easing out together over 0.15 s.
struct AppSettingsRow {
  struct Look {
    AppSurfaceStyle surface;
    std::optional<Color> border;
    bool operator==(const Look&) const = default;
  };
  static Look look(const KivoUITheme& theme, bool isSelected, bool isHighlighted, bool isHovered);

  KivoTheme theme;
  bool isSelected = false;
  bool isHighlighted = false;
  double horizontalPadding = 8;
  double verticalPadding = 8;
  ui_core::AnyView content;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
