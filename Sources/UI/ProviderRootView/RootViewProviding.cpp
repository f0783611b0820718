#include "ProviderRootView/RootViewProviding.hpp"

#include "KivoUICore/ContributionList.hpp"
#include "KivoUICore/EmptyView.hpp"

namespace kivo::provider_root_view {

std::shared_ptr<RootViewObserverHandle> RootViewProviding::observe(std::function<void(const RootViewEvent&)>) {
  return std::make_shared<ui_core::NoopObservationHandle>();
}

ui_core::AnyView RootViewProviding::makeComposedContentView() {
  auto composed = view(RootViewRegion::content);
  if (!composed) composed = ui_core::makeEmptyView();
  auto sorted = overlays();
  ui_core::stableSortByOrder(sorted);
  for (const auto& overlay : sorted) composed = overlay.wrap(composed);
  return composed;
}

}  // namespace kivo::provider_root_view
