/*
 * Works out what a root layout shows from the provider's present flags, views and overlays,
 * keeping nothing between calls. source() decides, baseContent() turns the decision into a view,
 * and compose() wraps the overlays around it, around hidden content and the empty state too. The
 * toolbar is decided apart from the content.
 */
#include "WorkbenchRootView/RootContentComposer.hpp"

#include <memory>
#include <utility>

#include "KivoUICore/ContributionList.hpp"
#include "KivoUICore/EmptyView.hpp"

namespace kivo::workbench_root_view {

using provider_root_view::RootViewProviding;
using provider_root_view::RootViewRegion;

RootContentSource RootContentComposer::source(const RootViewProviding& provider) {
  // Hiding is tested first and so wins over a missing view: hidden content without a view gives an
  // empty view, not the "sparkles" state.
  if (isContentHidden(provider)) return RootContentSource::hidden;
  if (!provider.view(RootViewRegion::content)) return RootContentSource::emptyState;
  return RootContentSource::contentView;
}

ui_core::AnyView RootContentComposer::baseContent(const RootViewProviding& provider,
                                                  const std::string& emptyStateTitle) {
  switch (source(provider)) {
    case RootContentSource::hidden:
      return ui_core::makeEmptyView();
    case RootContentSource::contentView:
      if (auto view = provider.view(RootViewRegion::content)) return view;
      return ui_core::makeEmptyView();
    case RootContentSource::emptyState:
      break;
  }
  return ui_core::AnyView(RootEmptyStateView{"sparkles", emptyStateTitle});
}

ui_core::AnyView RootContentComposer::compose(const RootViewProviding& provider, const std::string& emptyStateTitle) {
  auto composed = baseContent(provider, emptyStateTitle);
  // Each overlay wraps the result so far: A followed by B gives B(A(content)), so the last one
  // stored is outermost.
  for (const auto& overlay : provider.overlays()) composed = overlay.wrap(composed);
  return composed;
}

bool RootContentComposer::hasVisibleToolbar(const RootViewProviding& provider) {
  return !provider.isRegionHidden(RootViewRegion::toolbar) && provider.view(RootViewRegion::toolbar);
}

ui_core::AnyView RootContentComposer::visibleToolbarView(const RootViewProviding& provider) {
  // Null stands both for a hidden region and for no registered view, so callers must test the
  // result.
  if (provider.isRegionHidden(RootViewRegion::toolbar)) return nullptr;
  return provider.view(RootViewRegion::toolbar);
}

bool RootContentComposer::isContentHidden(const RootViewProviding& provider) {
  return provider.isContentViewHidden() || provider.isRegionHidden(RootViewRegion::content);
}

MobileActivityBarModel::MobileActivityBarModel(std::vector<provider_activity_bar::ActivityBarItem> items,
                                               std::optional<std::string> activeItemID, bool isVisible)
    : items(std::move(items)), activeItemID(std::move(activeItemID)), isVisible(isVisible) {
  // The bare name would mean the parameter, which has already been moved from, and the member
  // would stay unsorted.
  ui_core::stableSortByOrder(this->items);
}

}  // namespace kivo::workbench_root_view
