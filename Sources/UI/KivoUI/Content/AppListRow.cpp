/*
 * Builds a list row whose colours come from a pure choice and whose hover effects come from view
 * state. The pointer sets the hover flag, body runs with it, and look turns it into a fill and an
 * optional border. The surface is finished first, and only then wrapped in a button when there is
 * an action.
 */
#include "KivoUI/Content/AppListRow.hpp"

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/HoverFeedback.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

AppListRow::Look AppListRow::look(const KivoUITheme& theme, bool isSelected, const std::optional<Color>& accent,
                                  bool isHovered) {
  // The order of the tests is the precedence, and a selected row returns before the hover flag is
  // read. An unselected row with an accent goes from fill 0.10 and border 0.3 to 0.18 and 0.55
  // under the pointer.
  if (isSelected) return {theme.primaryFill12(), theme.primary().withOpacity(0.3)};
  if (accent) return {accent->withOpacity(isHovered ? 0.18 : 0.10), accent->withOpacity(isHovered ? 0.55 : 0.3)};
  if (isHovered) return {theme.textSecondaryFill8(), theme.textSecondaryFill14()};
  // A plain row at rest has no border, so body adds no overlay.
  return {theme.textSecondaryFill5(), std::nullopt};
}

ui_core::AnyView AppListRow::body(ui_core::ViewContext& context) const {
  // Each object behind the theme is registered with the context, tying the row to changes in them.
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const auto hovered = context.state(false);
  const bool isHovered = hovered.get();
  const KivoMotionPreference motion = context.environment().effectiveMotionPreference();
  const AppHoverScale feedback{KivoMotion::rowHoverScale, KivoMotion::hover.duration};
  const Look shown = look(*theme.wrappedValue(), isSelected, accent, isHovered);
  ui_core::AnyView surface =
      content.padding(ui_core::EdgeInsets{8, 16, 8, 16})
          .frame(ui_core::FlexibleFrame{.maxWidth = ui_core::infinity, .alignment = ui_core::Alignment::leading()})
          .background(ui_core::Rectangle(shown.fill));
  // The outline takes no hits: a button in the content takes its own clicks.
  if (shown.border) surface = surface.overlay(outlineOverlay(ui_core::ShapeOutline::rectangle(), ui_core::Paint(*shown.border)));
  // Scaling comes after the fill and outline, so both grow together. At rest the shadow is clear
  // and of zero size rather than absent, giving the hover animation a value at both ends.
  surface = surface.scaleEffect(feedback.shownScale(isHovered, motion))
                .shadow(isHovered ? ui_core::ShadowStyle{blackColor.withOpacity(0.06), 8, 0, 3}
                                  : ui_core::ShadowStyle{blackColor.withOpacity(0), 0, 0, 0})
                .contentShape(ui_core::ShapeOutline::rectangle())
                .animation(feedback.hoverAnimation(motion), isHovered)
                .onHover(hoverSetter(hovered, feedback, motion));
  // An empty action tests false, which leaves the surface without a button around it.
  ui_core::AnyView row = action ? ui_core::Button(surface, action) : surface;
  return ui_core::Group({row}).contentShape(ui_core::ShapeOutline::rectangle());
}

}  // namespace kivo::kivo_ui
