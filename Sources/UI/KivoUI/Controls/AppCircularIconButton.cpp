#include "KivoUI/Controls/AppCircularIconButton.hpp"

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/LocalizedKeys.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AppCircularIconButton::AppCircularIconButton(std::string systemImage, std::optional<std::string> accessibilityLabel,
                                             std::optional<Color> tint, double size, bool isActive,
                                             std::function<void()> action)
    : systemImage_(std::move(systemImage)), accessibilityLabel_(std::move(accessibilityLabel)), tint_(tint), size_(size),
      isActive_(isActive), action_(std::move(action)) {}

Color AppCircularIconButton::ringColor(const KivoUITheme& theme, bool isActive, bool hovered) {
  if (isActive) return theme.primary().withOpacity(0.55);
  return theme.textSecondary().withOpacity(hovered ? 0.28 : 0.12);
}

AnyView AppCircularIconButton::body(ViewContext& context) const {
  const auto reading = detail::readControl(context);
  const KivoUITheme& theme = *reading.theme;
  const bool hovered = reading.hovered.get();
  const AnyView label =
      Symbol(systemImage_)
          .font(Font::system(size_ * 0.48, FontWeight::semibold))
          .foregroundColor(tint_.value_or(isActive_ ? theme.textPrimary() : theme.textSecondary()))
          .frame(size_, size_)
          .background(themedMaterial(theme, DesignTokens::Material::ultraThin, ShapeOutline::circle()))
          .overlay(Shape(ShapeOutline::circle(), std::nullopt, ringColor(theme, isActive_, hovered), StrokeStyle{}))
          .shadow(ShadowStyle{Color{0, 0, 0, 0.15}, 4, 0, 1})
          .contentShape(ShapeOutline::circle())
          .scaleEffect(detail::hoverScale(hovered, reading.reducesMotion));
  return Button(label, action_)
      .accessibilityLabel(accessibilityLabel_.value_or(systemImage_))
      .onHover(detail::hoverSetter(reading));
}

MenuItem AppContextMenuRow(std::string title, std::optional<std::string> systemImage, std::function<void()> action,
                           ButtonRole role) {
  MenuItem item;
  item.title = localizedKeyText(title);
  item.symbol = systemImage.value_or(std::string());
  item.role = role;
  item.action = std::move(action);
  return item;
}

}  // namespace kivo::kivo_ui
