/*
 * Lays out the picker's popover as two panes over one shared view model, so a provider browsed on
 * the left decides the models on the right.
 */
#include "PluginModelSelector/PopoverContent.hpp"

#include <limits>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginModelSelector/ModelListView.hpp"
#include "PluginModelSelector/ProviderListView.hpp"

namespace kivo::plugin_model_selector {

using namespace ui_core;

AnyView PopoverContent::body() const {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  // Holds its own copy of the binding, since the list keeps this callback after body returns; the
  // provider and model passed in are not needed to close.
  auto close = [isPresented = isPresented](const std::string&, const std::string&) { isPresented.set(false); };
  // With zero spacing, the model list gets what the 300-point list and the divider leave of 780,
  // just under 480 points.
  return HStack({AnyView(ProviderListView{viewModel})
                     .frame(providerListWidth, std::nullopt)
                     .frame(FlexibleFrame{.maxHeight = infinity}),
                 AnyView(kivo_ui::AppDivider{Axis::vertical}),
                 AnyView(ModelListView{viewModel, std::move(close)})
                     .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})},
                {.spacing = 0})
      .frame(width, height)
      .accessibilityElement(AccessibilityChildBehavior::contain)
      .accessibilityIdentifier("kivo.model-selector.popover");
}

}  // namespace kivo::plugin_model_selector
