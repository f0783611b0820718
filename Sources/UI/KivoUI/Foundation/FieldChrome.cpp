#include "KivoUI/Foundation/FieldChrome.hpp"

#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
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

AnyView fieldChrome(AnyView field, const KivoUITheme& theme, EdgeInsets padding) {
  const ShapeOutline outline = ShapeOutline::roundedRectangle(8);
  return field.foregroundColor(theme.textPrimary())
      .padding(padding)
      .background(innerShadow(Shape(outline, theme.textSecondaryFill5()), 8))
      .overlay(Shape(outline, std::nullopt, theme.dividerStrong(), StrokeStyle{}).allowsHitTesting(false));
}

}  // namespace kivo::kivo_ui
