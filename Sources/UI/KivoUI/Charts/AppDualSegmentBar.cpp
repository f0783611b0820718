/*
 * Draws a two-coloured pill in layers: a faint track, then two stacks whose spacers push one
 * rectangle to the leading edge and the other to the trailing edge. The clip comes last, so the
 * square rectangles take on the pill's rounded ends.
 */
#include "KivoUI/Charts/AppDualSegmentBar.hpp"

#include <cmath>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

double AppDualSegmentBar::clampedRatio(double ratio) {
  // NaN fails each comparison below, so without its own test it would be returned unchanged.
  if (std::isnan(ratio) || ratio <= 0) return 0;
  return ratio > 1 ? 1 : ratio;
}

AnyView AppDualSegmentBar::body(ViewContext& context) const {
  const KivoTheme shown = observeTheme(context);
  const auto pill = ShapeOutline::roundedRectangle(height / 2);
  return ZStack({Shape(pill, Paint(shown->textTertiary().withOpacity(0.18))).frame(width, height),
                 HStack({Rectangle(leadingColor).frame(width * leadingRatio, height), Spacer(0)}, {.spacing = 0}),
                 HStack({Spacer(0), Rectangle(trailingColor).frame(width * (1 - leadingRatio), height)}, {.spacing = 0})},
                Alignment::leading())
      .frame(width, height)
      .clipShape(pill);
}

}  // namespace kivo::kivo_ui
