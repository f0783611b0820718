/*
 * Reads the theme and the motion setting from the context, then builds the notice as one row and
 * wraps it in padding, panel, outline and transition.
 */
#include "KivoUI/Content/AppErrorBanner.hpp"

#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppErrorBanner::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const bool reduced = motionReduced(context);
  const Color error = theme->error();
  // The message has no line limit, so a long one is not cut to a fixed number of lines, and the
  // spacer after it pushes a retry button to the trailing end.
  std::vector<AnyView> children{
      Symbol("exclamationmark.triangle.fill").font(Font::system(14, FontWeight::regular)).foregroundColor(error),
      LocalizedText(message).font(DesignTokens::Typography::caption).foregroundColor(error).lineLimit(std::nullopt),
      Spacer()};
  // A title without an action, or an action without a title, adds no button; the test also guards
  // the dereference of retryTitle.
  if (retryTitle && onRetry) {
    children.push_back(AnyView(AppButton::localized(*retryTitle, std::nullopt, AppButton::Style::ghost, AppButton::Size::small, false, onRetry))
                           .accessibilityIdentifier("errorBanner.retry"));
  }
  const ShapeOutline panel = ShapeOutline::roundedRectangle(8);
  return HStack(std::move(children), {.spacing = 8})
      .padding(EdgeInsets::symmetric(16, 8))
      .background(Shape(panel, error.withOpacity(0.1)))
      .overlay(outlineOverlay(panel, error.withOpacity(0.2)))
      .transition(KivoTransition::topSlideIn(reduced));
}

}  // namespace kivo::kivo_ui
