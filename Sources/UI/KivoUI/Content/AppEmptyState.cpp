#include "KivoUI/Content/AppEmptyState.hpp"

#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView ContentText::view() const { return localized ? LocalizedText(text) : Text(text); }

AnyView AppEmptyState::body(ViewContext& context) const {
  const auto hovering = context.state(false);
  const KivoTheme theme = observeTheme(context);
  const bool reduced = motionReduced(context);
  const bool regular = size == Size::regular;
  const bool isHovering = hovering.get();

  AnyView symbol = Symbol(icon)
                       .font(Font::system(regular ? 48 : 22, FontWeight::regular))
                       .foregroundColor(regular ? theme->textSecondary().withOpacity(0.6) : theme->textTertiary())
                       .scaleEffect(isHovering && regular && !reduced ? KivoMotion::hoverScale : 1.0)
                       .animation(hoverAnimation(reduced), isHovering);
  if (regular) {
    symbol = symbol.onHover([hovering, reduced](bool inside) {
      KivoMotion::withOptionalAnimation(hoverAnimation(reduced), [&] { hovering.set(inside); });
    });
  }
  std::vector<AnyView> children{
      std::move(symbol),
      title.view()
          .font(regular ? DesignTokens::Typography::subheadlineMedium : AppTypography::caption2)
          .foregroundColor(regular ? theme->textSecondary() : theme->textTertiary())};
  if (description) {
    AnyView line = description->view()
                       .font(DesignTokens::Typography::caption)
                       .foregroundColor(theme->textTertiary())
                       .multilineTextAlignment(HorizontalAlignment::center);
    if (!regular) line = line.frame(FlexibleFrame{.maxWidth = 220});
    children.push_back(std::move(line));
  }
  if (actionTitle && action) {
    const AppButton button = actionTitle->localized
                                 ? AppButton::localized(actionTitle->text, std::nullopt, AppButton::Style::secondary, AppButton::Size::small, false, action)
                                 : AppButton(actionTitle->text, std::nullopt, AppButton::Style::secondary, AppButton::Size::small, false, action);
    children.push_back(AnyView(button).accessibilityIdentifier("emptyState.action").padding(EdgeSet::top, 4));
  }
  return VStack(std::move(children), {.spacing = regular ? 16.0 : 8.0})
      .frame(regular ? FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity} : FlexibleFrame{.maxWidth = infinity})
      .padding(regular ? EdgeInsets::all(32) : EdgeInsets::symmetric(12, 20));
}

}  // namespace kivo::kivo_ui
