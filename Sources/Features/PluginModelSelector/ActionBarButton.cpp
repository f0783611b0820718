/*
 * Draws the button from the selector model's current title and one piece of view state, the
 * popover's open flag. The button flips the flag, the label takes its chevron from it, and the
 * popover and its content share a binding to it.
 */
#include "PluginModelSelector/ActionBarButton.hpp"

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginModelSelector/ModelSelectorLocalization.hpp"
#include "PluginModelSelector/ModelSelectorViewModel.hpp"
#include "PluginModelSelector/PopoverContent.hpp"

namespace kivo::plugin_model_selector {

using namespace ui_core;
namespace typography = kivo_ui::AppTypography;

AnyView ActionBarButtonLabel::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context);
  // One outline serves as both the painted fill and the content shape, so the two cannot drift
  // apart.
  const auto shape = ShapeOutline::roundedRectangle(8);
  return HStack({Symbol("globe").font(typography::footnoteMedium),
                 Text(title).font(typography::captionMedium).lineLimit(1).truncationMode(TruncationMode::middle),
                 Symbol(isPopoverPresented ? "chevron.up" : "chevron.down")
                     .font(typography::caption2Medium)
                     .foregroundColor(theme->textTertiary())},
                {.spacing = 6})
      .foregroundColor(theme->textSecondary())
      .padding(EdgeInsets{6, 10, 6, 10})
      .background(Shape(shape, Paint(theme->textSecondaryFill10())))
      .contentShape(shape);
}

AnyView ActionBarButton::body(ViewContext& context) const {
  // Without a model there is nothing to name or choose, so nothing is drawn; every later line
  // relies on this test.
  if (!viewModel) return EmptyView();
  context.observe(viewModel);
  const auto presented = context.state(false);
  AnyView label(ActionBarButtonLabel{viewModel->currentSelectionTitle(), presented.get()});
  // The flag is read at the click, not when the body was built, so each click reverses the state
  // as it is then.
  return Button(std::move(label), [presented] { presented.set(!presented.get()); })
      .accessibilityLabel(modelSelectorLocalized("Select Model"))
      .accessibilityIdentifier("kivo.model-selector.button")
      .popover(presented.binding(), AnyView(PopoverContent{viewModel, presented.binding()}), Edge::top);
}

}  // namespace kivo::plugin_model_selector
