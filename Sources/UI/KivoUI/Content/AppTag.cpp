/*
 * Draws a chip whose colours are computed from theme, style and hover flag alone, and a role badge
 * that is a chip with its style translated. The body keeps the hover flag in view state, the
 * pointer handler is given it to set, and look and scale are both derived from it.
 */
#include "KivoUI/Content/AppTag.hpp"

#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/HoverFeedback.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

AppTag::Look AppTag::look(const KivoUITheme& theme, Style style, bool isHovered) {
  // Accent chips tint with the accent, subtle ones with the secondary text colour.
  const bool accent = style == Style::accent;
  const Color tint = accent ? theme.primary() : theme.textSecondary();
  Look look;
  look.foreground = accent ? theme.textPrimary() : theme.textSecondary();
  look.fill = tint.withOpacity(accent ? (isHovered ? 0.22 : 0.14) : (isHovered ? 0.16 : 0.10));
  // An accent outline only gains opacity on hover, from 0.25 to 0.40. A subtle one changes hue as
  // well, from faint white to the tint.
  look.border = accent ? tint.withOpacity(isHovered ? 0.40 : 0.25) : isHovered ? tint.withOpacity(0.20) : whiteColor.withOpacity(0.06);
  // The resting shadow is the tint at zero opacity, so an animated hover fades in one hue while
  // the radius grows from 0 to 8.
  look.shadow = isHovered ? ui_core::ShadowStyle{tint.withOpacity(accent ? 0.20 : 0.16), 8, 0, 3}
                          : ui_core::ShadowStyle{tint.withOpacity(0), 0, 0, 0};
  return look;
}

ui_core::AnyView AppTag::body(ui_core::ViewContext& context) const {
  // Equality leaves the theme out, so a theme change has to reach the chip through these observed
  // objects.
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const auto hovered = context.state(false);
  const bool isHovered = hovered.get();
  const KivoMotionPreference motion = context.environment().effectiveMotionPreference();
  const Look shown = look(*theme.wrappedValue(), style, isHovered);
  const AppHoverScale hoverScale{KivoMotion::hoverScale, KivoMotion::hover.duration};
  const auto outline = ui_core::ShapeOutline::roundedRectangle(8);
  // The two paddings add up to 8 at the sides and 4 above and below. They precede fill and
  // outline, so both enclose the padded text.
  return ui_core::HStack({systemImage ? ui_core::Symbol(*systemImage).font(ui_core::Font::system(10, ui_core::FontWeight::medium))
                                      : ui_core::AnyView(),
                          ui_core::Text(title).font(DesignTokens::Typography::caption2).lineLimit(1)},
                         {.spacing = 4})
      .foregroundColor(shown.foreground)
      .padding(ui_core::EdgeInsets{0, 8, 0, 8})
      .padding(ui_core::EdgeInsets{4, 0, 4, 0})
      .background(ui_core::Shape(outline, ui_core::Paint(shown.fill)))
      .overlay(ui_core::Shape(outline, std::nullopt, ui_core::Paint(shown.border), ui_core::StrokeStyle{1}))
      .scaleEffect(hoverScale.shownScale(isHovered, motion))
      .shadow(shown.shadow)
      .animation(hoverScale.hoverAnimation(motion), isHovered)
      .onHover(hoverSetter(hovered, hoverScale, motion));
}

// Takes no context: the returned tag does its own observing and keeps its own hover state.
ui_core::AnyView AppRoleBadge::body() const {
  return AppTag(title, std::nullopt, style == Style::accent ? AppTag::Style::accent : AppTag::Style::subtle);
}

}  // namespace kivo::kivo_ui
