/*
 * Builds a sidebar row as a button whose label is composed from the row's fields and a hover flag
 * kept in view state. The pointer handler is given that flag to set, and the body reads it to
 * choose fill and scale. Selection is only read here, so a click changes it only if the action
 * does.
 */
#include "KivoUI/Content/AppSidebarRow.hpp"

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/HoverFeedback.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

Color AppSidebarRow::fill(const KivoUITheme& theme, bool isSelected, bool isHovered) {
  if (isSelected) return theme.primaryFill12();
  if (isHovered) return theme.textSecondaryFill8();
  return clearColor;
}

AnyView AppSidebarRow::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const auto hovered = context.state(false);
  const bool isHovered = hovered.get();
  const KivoMotionPreference motion = context.environment().effectiveMotionPreference();
  // One value supplies the scale, the animation and the hover setter, so the three agree on
  // duration and motion preference.
  const AppHoverScale feedback{KivoMotion::rowHoverScale, KivoMotion::hover.duration};
  std::vector<AnyView> children;
  if (systemImage) {
    children.push_back(Symbol(*systemImage)
                           .font(Font::system(TextStyle::caption2))
                           .foregroundColor(leadingColor ? *leadingColor : theme->textSecondary())
                           .frame(14.0, std::nullopt));
  }
  children.push_back(Text(title)
                         .font(Font::system(TextStyle::callout, isSelected ? FontWeight::semibold : FontWeight::regular))
                         .foregroundColor(theme->textPrimary())
                         .lineLimit(1));
  children.push_back(Spacer(0.0));
  children.push_back(trailing);
  // Modifier order matters: the fill follows padding and frame, so it covers the inset and the
  // full width, and the scale follows the fill, so text and fill grow together.
  const AnyView label = HStack(std::move(children), {.spacing = 6})
                            .padding(EdgeInsets::symmetric(12, 5))
                            .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
                            .background(Rectangle(fill(*theme.wrappedValue(), isSelected, isHovered)))
                            .scaleEffect(feedback.shownScale(isHovered, motion))
                            .contentShape(ShapeOutline::rectangle())
                            .animation(feedback.hoverAnimation(motion), isHovered);
  // The closure holds its own copy of the action and does not refer back to this row. Calling an
  // empty std::function would throw, hence the test.
  return Button(label, [action = action] {
           if (action) action();
         })
      .onHover(hoverSetter(hovered, feedback, motion));
}

}  // namespace kivo::kivo_ui
