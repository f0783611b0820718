#include "KivoUI/Controls/AppActivityIconButton.hpp"

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AppActivityIconButton::AppActivityIconButton(std::string systemImage, std::string label, bool isActive,
                                             std::optional<Color> activeTint, std::optional<Color> inactiveTint,
                                             std::optional<Color> hoverTint, std::optional<Color> indicatorTint,
                                             std::function<void()> action)
    : systemImage_(std::move(systemImage)), label_(std::move(label)), isActive_(isActive), activeTint_(activeTint),
      inactiveTint_(inactiveTint), hoverTint_(hoverTint), indicatorTint_(indicatorTint), action_(std::move(action)) {}

AnyView AppActivityIconButton::body(ViewContext& context) const {
  const auto reading = detail::readControl(context);
  const KivoUITheme& theme = *reading.theme;
  const bool hovered = reading.hovered.get();
  const Color symbolColor = isActive_ ? activeTint_.value_or(theme.textPrimary())
                            : hovered ? hoverTint_.value_or(theme.textPrimary().withOpacity(0.8))
                                      : inactiveTint_.value_or(theme.textSecondary());
  const AnyView indicator =
      isActive_ ? RoundedRectangle(2, indicatorTint_.value_or(theme.primary()))
                      .frame(2.5, 20.0)
                      .transition(Transition::scale(0.8, UnitPoint::leading()).combined(Transition::opacity()))
                : AnyView();
  const AnyView symbol = Symbol(systemImage_)
                             .font(Font::system(18, FontWeight::regular))
                             .foregroundColor(symbolColor)
                             .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 40})
                             .scaleEffect(detail::hoverScale(hovered && !isActive_, reading.reducesMotion));
  return Button(ZStack({indicator, symbol}, Alignment::leading()), action_)
      .help(label_)
      // The symbol alone names nothing to a screen reader: the entry's title does, and the
      // active entry reads as selected.
      .accessibilityLabel(label_)
      .accessibilitySelected(isActive_)
      .animation(reading.reducesMotion ? std::nullopt : std::optional(KivoMotion::selection), isActive_)
      .onHover(detail::hoverSetter(reading));
}

}  // namespace kivo::kivo_ui
