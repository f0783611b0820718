#include "KivoUI/Controls/AppButton.hpp"

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

// The standard yellow, whatever the theme.
constexpr Color yellow{1, 0.8, 0, 1};
constexpr double cornerRadius = 8;

struct Metrics {
  Font font;
  double horizontal, vertical;
};

Metrics metrics(AppButton::Size size) {
  if (size == AppButton::Size::small) return {DesignTokens::Typography::caption, 10, 6};
  return {DesignTokens::Typography::subheadlineMedium, 14, 10};
}

}  // namespace

AppButton::Look AppButton::look(const KivoUITheme& theme, Style style, bool hovered, bool disabled) {
  const bool hover = hovered && !disabled;
  const Color primary = theme.primary(), secondary = theme.textSecondary(), error = theme.error();
  Look look;
  switch (style) {
    case Style::primary:
      look = {disabled ? primary.withOpacity(0.72) : theme.textOnPrimary(),
              disabled ? primary.withOpacity(0.14) : (hover ? primary.withOpacity(0.9) : primary), std::nullopt};
      break;
    case Style::secondary:
      look = {theme.textPrimary(), hover ? theme.textSecondaryFill8() : theme.textSecondaryFill10(),
              hover ? theme.textSecondaryFill14() : theme.dividerStrong()};
      break;
    case Style::ghost:
      look = {primary, hover ? theme.primaryFill10() : clearColor, primary.withOpacity(hover ? 0.45 : 0.25)};
      break;
    case Style::tonal:
      look = {secondary, secondary.withOpacity(hover ? 0.18 : 0.1), std::nullopt};
      break;
    case Style::warning:
      look = {yellow, yellow.withOpacity(hover ? 0.18 : 0.1), yellow.withOpacity(hover ? 0.55 : 0.35)};
      break;
    case Style::destructive:
      look = {error, error.withOpacity(hover ? 0.35 : 0.22), error.withOpacity(hover ? 0.55 : 0.35)};
      break;
  }
  look.opacity = disabled && style != Style::primary ? 0.5 : 1;
  return look;
}

AppButton::AppButton(std::string title, std::optional<std::string> systemImage, Style style, Size size,
                     bool fillsWidth, std::function<void()> action)
    : title_(std::move(title)), systemImage_(std::move(systemImage)), style_(style), size_(size),
      fillsWidth_(fillsWidth), action_(std::move(action)) {}

AppButton AppButton::localized(std::string key, std::optional<std::string> systemImage, Style style, Size size,
                               bool fillsWidth, std::function<void()> action) {
  AppButton button(std::move(key), std::move(systemImage), style, size, fillsWidth, std::move(action));
  button.titleIsKey_ = true;
  return button;
}

AppButton AppButton::iconOnly(std::string systemImage, Style style, Size size, std::function<void()> action) {
  AppButton button({}, std::move(systemImage), style, size, false, std::move(action));
  button.showsTitle_ = false;
  return button;
}

AppButton AppButton::disabled(bool isDisabled) const {
  AppButton copy = *this;
  copy.isDisabled_ = isDisabled;
  return copy;
}

AnyView AppButton::body(ViewContext& context) const {
  const auto reading = detail::readControl(context);
  const bool hovered = reading.hovered.get() && !isDisabled_;
  const Look colours = look(*reading.theme, style_, hovered, isDisabled_);
  const Metrics m = metrics(size_);
  const ShapeOutline outline = ShapeOutline::roundedRectangle(cornerRadius);

  AnyView label = HStack({systemImage_ ? Symbol(*systemImage_) : AnyView(),
                          showsTitle_ ? (titleIsKey_ ? LocalizedText(title_) : Text(title_)) : AnyView()},
                         {.spacing = 6})
                      .font(m.font)
                      .foregroundColor(colours.foreground)
                      .padding(EdgeInsets::symmetric(m.horizontal, m.vertical));
  if (fillsWidth_) label = label.frame(FlexibleFrame{.maxWidth = infinity});
  label = label.background(Shape(outline, colours.fill));
  if (colours.border) label = label.overlay(Shape(outline, std::nullopt, *colours.border, StrokeStyle{}));
  label = label.clipShape(outline);

  const bool disabled = isDisabled_;
  return Button(label, action_)
      .disabled(isDisabled_)
      .opacity(colours.opacity)
      .scaleEffect(detail::hoverScale(hovered, reading.reducesMotion))
      .onHover(detail::hoverSetter(reading, [disabled](bool over) { return over && !disabled; }));
}

}  // namespace kivo::kivo_ui
