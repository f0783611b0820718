/*
 * Draws the chrome's gradients, blurred circles and glows by wrapping a view in further layers.
 * The functions without a theme parameter read the active chrome theme when called, so a view
 * built earlier keeps the colours it was given.
 */
#include "KivoUI/Foundation/ChromeDecorations.hpp"

#include <vector>

#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using ui_core::AnyView;

AnyView chromeBackground(AnyView content, ChromeThemePtr theme) {
  if (!theme) theme = ActiveChromeTheme::current();
  const ChromeThemes::AtmosphereColors atmosphere = theme->atmosphereColors();
  return content.background(
      ui_core::Fill(LinearGradient::diagonal({atmosphere.deep, atmosphere.medium, atmosphere.light})).allowsHitTesting(false));
}

AnyView backgroundDecorationView(const KivoAppChromeTheme& theme, ui_core::Size size) {
  std::vector<AnyView> circles;
  // The stack aligns each circle's frame to the top-leading corner, so the offset is the centre
  // less half the diameter. With diameter 100 and centre x 30 the offset is -20, and the circle
  // spans -20 to 80.
  for (const auto& circle : theme.backgroundDecoration(size).layers)
    circles.push_back(ui_core::Circle(circle.fill)
                          .frame(circle.diameter, circle.diameter)
                          .blur(circle.blurRadius)
                          .offset(circle.center.x - circle.diameter / 2, circle.center.y - circle.diameter / 2));
  return ui_core::ZStack(std::move(circles), ui_core::Alignment::topLeading());
}

AnyView appGlow(AnyView view, Color color, double radius, double opacity) {
  return view.shadow(ui_core::ShadowStyle{color.withOpacity(opacity), radius, 0, 0});
}

AnyView chromeGlow(AnyView view, double opacity) {
  return appGlow(std::move(view), ActiveChromeTheme::current()->glowColors().medium, 12, opacity);
}

AnyView chromeSheenBorder(AnyView view, double cornerRadius) {
  // There is no fill, so the view shows through, and the outline takes no hits, so controls
  // beneath it stay clickable.
  return view.overlay(ui_core::Shape(ui_core::ShapeOutline::roundedRectangle(cornerRadius, ui_core::RoundedCornerStyle::continuous),
                                      std::nullopt, ui_core::Paint(ActiveChromeTheme::current()->sheenGradient()),
                                      ui_core::StrokeStyle{.lineWidth = 1.5})
                          .allowsHitTesting(false));
}

}  // namespace kivo::kivo_ui
