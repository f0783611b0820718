/*
 * Stacks a scaled spinner and an optional themed message, then lets the stack fill the area
 * offered.
 */
#include "KivoUI/Content/AppLoadingOverlay.hpp"

#include "KivoUI/Content/ActivitySpinner.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

// Medium leaves the switch and shares the final return of 1.0, the natural size.
double AppLoadingOverlay::spinnerScale(Size size) {
  switch (size) {
    case Size::small: return 0.8;
    case Size::large: return 1.5;
    case Size::medium: break;
  }
  return 1.0;
}

AnyView AppLoadingOverlay::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  // The scale changes the drawing only: the spinner keeps its natural place in the stack.
  std::vector<AnyView> children{AnyView(ActivitySpinner{}).scaleEffect(spinnerScale(size))};
  // Only an absent message is skipped; an empty string still adds a second child and its 16-point
  // spacing.
  if (message) children.push_back(LocalizedText(*message).font(DesignTokens::Typography::caption).foregroundColor(theme->textSecondary()));
  return VStack(std::move(children), {.spacing = 16}).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
}

}  // namespace kivo::kivo_ui
