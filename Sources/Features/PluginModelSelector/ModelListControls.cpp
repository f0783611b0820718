/*
 * Builds the two strips above the model list from bindings and actions supplied by the caller.
 * Neither strip keeps state of its own: the search row hands its text binding to the search bar,
 * and a pressed chip writes its category into selectedCategory. The filter bar also observes the
 * theme, from which it takes the colours of its chips.
 */
#include "PluginModelSelector/ModelListControls.hpp"

#include <utility>
#include <vector>

#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUI/Controls/AppSearchBar.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginModelSelector/ModelSelectorLocalization.hpp"

namespace kivo::plugin_model_selector {

using namespace ui_core;

namespace {

// The button shows just a symbol, so the looked-up text serves as both its help and its
// accessibility label. The identifier is not looked up and stays the same in each language.
AnyView iconButton(const char* symbol, const char* key, const char* identifier, std::function<void()> action) {
  return AnyView(kivo_ui::AppIconButton(symbol, std::nullopt, std::nullopt, kivo_ui::AppIconButton::Size::compact,
                                        false, std::move(action)))
      .help(modelSelectorLocalized(key))
      .accessibilityLabel(modelSelectorLocalized(key))
      .accessibilityIdentifier(identifier);
}

}  // namespace

AnyView ModelSearchRow::body() const {
  std::vector<AnyView> row;
  // Without the search bar a spacer fills its place, which keeps the buttons at the trailing end.
  row.push_back(showsSearchBar ? AnyView(kivo_ui::AppSearchBar(text, modelSelectorLocalized("Search models")))
                               : Spacer());
  // An empty std::function tests false, so a missing action leaves no button behind.
  if (refreshAction)
    row.push_back(iconButton("arrow.clockwise", "Refresh Models", "kivo.model-selector.refresh", refreshAction));
  if (editAction)
    row.push_back(iconButton("square.and.pencil", "Edit Models", "kivo.model-selector.edit-models", editAction));
  return HStack(std::move(row), {.spacing = 4}).frame(std::nullopt, 32).padding(EdgeInsets{6, 8, 6, 8});
}

AnyView ModelCategoryFilterBar::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context);
  // The choice is read once, so the chips of one pass are compared with the same value.
  const ModelCategory chosen = selectedCategory.get();
  std::vector<AnyView> chips;
  for (const ModelCategory category : allModelCategories) {
    const bool selected = category == chosen;
    const std::string name = title(category);
    // One outline serves the fill, the border and the press area, so the three cannot drift apart.
    const auto shape = ShapeOutline::roundedRectangle(8);
    AnyView label = HStack({Text(name).font(kivo_ui::AppTypography::captionMedium).lineLimit(1)}, {.spacing = 4})
                        .foregroundColor(selected ? theme->textPrimary() : theme->textSecondary())
                        .padding(EdgeInsets{4, 10, 4, 10})
                        .background(Shape(shape, Paint(selected ? theme->primary().withOpacity(0.16)
                                                                : theme->textSecondary().withOpacity(0.08))))
                        .overlay(kivo_ui::outlineOverlay(
                            shape, selected ? theme->primary().withOpacity(0.4) : theme->dividerStrong()))
                        .contentShape(shape);
    // The closure runs after body has returned, so it holds its own copies of the binding and the
    // category instead of references to locals.
    chips.push_back(Button(std::move(label), [binding = selectedCategory, category] { binding.set(category); })
                        .accessibilityLabel(name)
                        .accessibilitySelected(selected)
                        .accessibilityIdentifier("kivo.model-selector.category." + std::string(toString(category))));
  }
  // The content height of 24 plus 6 above and below makes 36, the height given to the scroll view,
  // so these numbers must change together. The fixed horizontal size keeps the chips at their
  // natural width, letting the strip scroll instead of squeezing them.
  AnyView strip = HStack(std::move(chips), {.spacing = 6})
                      .frame(std::nullopt, 24)
                      .padding(EdgeInsets{6, 12, 6, 12})
                      .fixedSize(true, false);
  return ScrollView(std::move(strip), Axes{true, false}, false)
      .frame(std::nullopt, 36)
      .background(ColorView(theme->surface()));
}

}  // namespace kivo::plugin_model_selector
