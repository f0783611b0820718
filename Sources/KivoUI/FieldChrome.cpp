#include "KivoUI/FieldChrome.hpp"

#include "KivoUI/DesignTokens.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView innerShadow(AnyView view, double cornerRadius) {
  // The outline's stroke, moved down and blurred, clipped to the shape: darkest along the top
  // inner edge, fading down the sides, nothing at the bottom.
  const ShapeOutline outline = ShapeOutline::roundedRectangle(cornerRadius);
  const Color shade{0, 0, 0, DesignTokens::Shadow::innerOpacity()};
  return view.overlay(Shape(outline, std::nullopt, shade, StrokeStyle{.lineWidth = 2 * DesignTokens::Shadow::innerY})
                          .offset(DesignTokens::Shadow::innerX, DesignTokens::Shadow::innerY)
                          .blur(DesignTokens::Shadow::innerRadius)
                          .allowsHitTesting(false))
      .clipShape(outline);
}

}  // namespace kivo::kivo_ui
