/*
 * Builds the pieces of the picker's provider column: a provider's row, the search field and the
 * scope filter. The pieces keep no state of their own here: they draw from the values they were
 * given and report back through callbacks and bindings. The scope filter also translates between
 * the scope enum and the integer positions its segmented control works with.
 */
#include "PluginModelSelector/ProviderListControls.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Controls/AppSearchBar.hpp"
#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginModelSelector/ModelSelectorLocalization.hpp"

namespace kivo::plugin_model_selector {

using namespace ui_core;
namespace typography = kivo_ui::AppTypography;

AnyView ProviderListItem::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context);
  const std::string identifier = "kivo.model-selector.provider." + info.id;
  // A supplied count wins, even when it is 0; the length of the provider's own list is used only
  // when none was given. The cast matches the %lld placeholder.
  const auto count = static_cast<long long>(modelCount.value_or(info.models.size()));
  std::vector<AnyView> row{
      Symbol(info.isLocal ? "cpu" : "cloud")
          .font(Font::system(14, FontWeight::medium))
          .foregroundColor(info.isLocal ? theme->primary() : theme->textSecondary())
          .frame(20.0, std::nullopt),
      VStack({Text(info.displayName)
                  .font(typography::footnoteMedium)
                  .foregroundColor(isActive || isBrowsing ? theme->primary() : theme->textPrimary()),
              HStack({Text(localization_kit::KivoLocalization::withCount("%lld models", count))
                          .font(typography::caption2)
                          .foregroundColor(theme->textTertiary())
                          .accessibilityIdentifier(identifier + ".count")},
                     {.spacing = 4})},
             {.alignment = HorizontalAlignment::leading, .spacing = 2}),
      Spacer()};
  // The tint above marks both the provider in use and the one being browsed, so the checkmark is
  // what tells them apart.
  if (isActive) {
    row.push_back(Symbol("checkmark.circle.fill")
                      .font(Font::system(14, FontWeight::regular))
                      .foregroundColor(theme->primary())
                      .accessibilityLabel(modelSelectorLocalized("In Use")));
  }
  // Stays empty when the provider can't refresh; the row is then given a menu without items.
  std::vector<MenuItem> menu;
  if (canRefreshModels) {
    MenuItem refresh;
    refresh.title = modelSelectorLocalized("Refresh Models");
    refresh.symbol = "arrow.clockwise";
    // Copies the callback, because the menu item can outlive this row value, and tests it on use
    // since calling an empty std::function throws.
    refresh.action = [run = onRefreshModels] {
      if (run) run();
    };
    menu.push_back(std::move(refresh));
  }
  return AnyView(kivo_ui::AppListRow(isBrowsing, std::nullopt, onSelect, HStack(std::move(row), {.spacing = 10})))
      .contextMenu(std::move(menu))
      .accessibilityIdentifier(identifier);
}

AnyView ProviderSearchRow::body() const {
  return AnyView(kivo_ui::AppSearchBar(text, modelSelectorLocalized("Search providers")))
      .frame(std::nullopt, 32)
      .padding(EdgeInsets{6, 8, 6, 8});
}

AnyView ProviderScopeFilterRow::body() const {
  // Must follow the order of allProviderScopes: the control reports a position, and that position
  // is looked up in the array. Swapping two titles here alone would make "Cloud" select the local
  // providers.
  const std::vector<std::string> titles{modelSelectorLocalized("Frequent"), modelSelectorLocalized("Cloud"),
                                        modelSelectorLocalized("Local")};
  // Derived from the array, so these stay in step with it, for example
  // "kivo.model-selector.scope.cloud" at position 1.
  std::vector<std::string> identifiers;
  for (const auto scope : allProviderScopes)
    identifiers.push_back("kivo.model-selector.scope." + std::string(toString(scope)));
  // Gives frequent 0, cloud 1 and local 2. A scope left out of the array would yield 3, one past
  // the last segment, so a new enumerator has to be added there too.
  const auto indexOf = [](ProviderScope scope) {
    return static_cast<int>(std::distance(std::begin(allProviderScopes), std::ranges::find(allProviderScopes, scope)));
  };
  auto scope = selectedScope;
  // Adapts the scope binding to an integer one: reads convert the current scope on demand, so no
  // second copy of the selection can drift from it.
  Binding<int> selection([scope, indexOf] { return indexOf(scope.get()); },
                         [scope](int index) {
                           // Ignores positions outside 0 to 2, such as -1, which would otherwise
                           // read past the array; the scope then stays as it was.
                           if (index >= 0 && index < static_cast<int>(std::size(allProviderScopes)))
                             scope.set(allProviderScopes[index]);
                         },
                         std::make_shared<const Binding<ProviderScope>>(selectedScope));
  // The spacers on both sides share the leftover width equally, which centers the 210-point
  // control.
  return HStack({Spacer(0),
                 AnyView(kivo_ui::AppSegmentedControl(titles, selection, std::nullopt, identifiers))
                     .frame(210.0, std::nullopt),
                 Spacer(0)},
                {.spacing = 8})
      .frame(std::nullopt, 24)
      .padding(EdgeInsets{6, 12, 6, 12});
}

}  // namespace kivo::plugin_model_selector
