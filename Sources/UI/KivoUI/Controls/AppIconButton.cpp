#include "KivoUI/Controls/AppIconButton.hpp"

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AppIconButton::Look AppIconButton::look(const KivoUITheme& theme, bool isActive, bool hovered) {
  const Color secondary = theme.textSecondary();
  if (isActive) return {secondary.withOpacity(0.16), secondary.withOpacity(0.22)};
  if (hovered) return {secondary.withOpacity(0.12), secondary.withOpacity(0.14)};
  return {secondary.withOpacity(0.08), clearColor};
}

AppIconButton::AppIconButton(std::string systemImage, std::optional<std::string> label, std::optional<Color> tint,
                             Size size, bool isActive, std::function<void()> action)
    : systemImage_(std::move(systemImage)), label_(std::move(label)), tint_(tint), size_(size), isActive_(isActive),
      action_(std::move(action)) {}

AnyView AppIconButton::body(ViewContext& context) const {
  const auto reading = detail::readControl(context);
  const bool hovered = reading.hovered.get();
  const Look colours = look(*reading.theme, isActive_, hovered);
  const bool compact = size_ == Size::compact;
  const Font symbolFont = Font::system(compact ? 10 : 11, compact ? FontWeight::medium : FontWeight::semibold);
  const Font labelFont = Font::system(compact ? 11 : 12, compact ? FontWeight::medium : FontWeight::semibold);
  const ShapeOutline outline = ShapeOutline::roundedRectangle(8);

  const AnyView label =
      HStack({Symbol(systemImage_).font(symbolFont).frame(14.0, 14.0), label_ ? Text(*label_).font(labelFont) : AnyView()},
             {.spacing = 4})
          .foregroundColor(tint_.value_or(reading.theme->textSecondary().withOpacity(0.8)))
          .padding(compact ? 6 : 8)
          .background(Shape(outline, colours.fill))
          .overlay(Shape(outline, std::nullopt, colours.border, StrokeStyle{}))
          .contentShape(outline)
          .scaleEffect(detail::hoverScale(hovered, reading.reducesMotion));
  return Button(label, action_).onHover(detail::hoverSetter(reading));
}

}  // namespace kivo::kivo_ui
