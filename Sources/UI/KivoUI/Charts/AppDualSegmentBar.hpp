#pragma once

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A pill of a fixed size split in two: the leading part takes `leadingRatio` of the width, the
// trailing part the rest, over a faint track. The ratio is clamped to 0 … 1 when the bar is made
// (a ratio that is not a number counts as 0).
struct AppDualSegmentBar {
  KivoTheme theme;
  double leadingRatio = 0;
  Color leadingColor;
  Color trailingColor;
  double width = 0;
  double height = 0;

  static double clampedRatio(double ratio);

  AppDualSegmentBar(double leadingRatio, Color leadingColor, Color trailingColor, double width, double height)
      : leadingRatio(clampedRatio(leadingRatio)), leadingColor(leadingColor), trailingColor(trailingColor), width(width), height(height) {}
  bool operator==(const AppDualSegmentBar& o) const {
    return leadingRatio == o.leadingRatio && leadingColor == o.leadingColor && trailingColor == o.trailingColor && width == o.width &&
           height == o.height;
  }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
