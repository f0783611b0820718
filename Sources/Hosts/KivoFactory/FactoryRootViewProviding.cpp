/*
 * Builds the host's root view from the regions registered with the provider. The provider hands
 * out a view that holds it, and that view reads the layout, the hidden regions and the registered
 * views afresh each time its body runs.
 */
#include "KivoFactory/FactoryRootViewProviding.hpp"

#include <limits>
#include <utility>
#include <vector>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "ProviderRootView/RootViewRegion.hpp"
#include "WorkbenchRootView/RootContentComposer.hpp"

namespace kivo::kivo_factory {

using namespace ui_core;
using provider_root_view::RootViewRegion;
using workbench_root_view::RootContentComposer;

ui_core::AnyView FactoryRootViewProviding::makeComposedContentView() {
  // The view shares ownership of the provider and so keeps it alive; this needs the provider
  // itself to be held by a `shared_ptr`.
  return AnyView(FactoryRootHostView{std::static_pointer_cast<FactoryRootViewProviding>(shared_from_this())});
}

AnyView FactoryRootHostView::body(ViewContext& context) const {
  context.observe(provider);
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const FlexibleFrame fill{.maxWidth = infinity, .maxHeight = infinity};
  const auto& layout = provider->layout();
  std::vector<AnyView> column;
  // The divider is added only together with a toolbar, so none is left at the top when the toolbar
  // is off, hidden or empty.
  if (layout.showsToolbar && RootContentComposer::hasVisibleToolbar(*provider))
    if (AnyView toolbar = RootContentComposer::visibleToolbarView(*provider)) {
      column.push_back(std::move(toolbar));
      column.push_back(AnyView(kivo_ui::AppDivider{Axis::horizontal}));
    }
  std::vector<AnyView> row;
  // The line is an overlay on the bar, so it takes no width of its own in the row.
  if (!provider->isRegionHidden(RootViewRegion::activityBar))
    if (AnyView bar = provider->view(RootViewRegion::activityBar))
      row.push_back(bar.overlay(Rectangle(theme->divider()).frame(FlexibleFrame{.minWidth = 1, .maxWidth = 1, .maxHeight = infinity}),
                                Alignment::trailing()));
  // Added unconditionally, so the content fills the whole row when there is no activity bar.
  row.push_back(RootContentComposer::compose(*provider, layout.emptyStateTitle).frame(fill));
  column.push_back(HStack(std::move(row), {.spacing = 0}).frame(fill));
  return VStack(std::move(column), {.spacing = 0}).frame(fill);
}

}  // namespace kivo::kivo_factory
