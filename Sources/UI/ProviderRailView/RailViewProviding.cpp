/*
 * Supplies fallback behaviour for rails that do not override it, built on the interface's own
 * getters and setTabs().
 */
#include "ProviderRailView/RailViewProviding.hpp"

#include "KivoUICore/ContributionList.hpp"

namespace kivo::provider_rail_view {

std::set<RailViewCategory> RailViewProviding::visibleCategories() const {
  const auto& all = allRailViewCategories();
  // Nothing is filtered by default.
  return {all.begin(), all.end()};
}

std::shared_ptr<ui_core::Publisher<bool>> RailViewProviding::railVisibilityPublisher() {
  // Holds the value read at this call; later changes do not reach it.
  return std::make_shared<ui_core::JustPublisher<bool>>(hasVisibleTabs() || hasSections());
}

std::shared_ptr<ui_core::Publisher<RailViewWidth>> RailViewProviding::railWidthPublisher() {
  return std::make_shared<ui_core::JustPublisher<RailViewWidth>>(railWidth());
}

// Going through setTabs() gives added tabs the same sorting and events.
void RailViewProviding::addTabs(std::vector<RailTabItem> batch) {
  setTabs(ui_core::appendingNewIDs(tabs(), std::move(batch)));
}

void RailViewProviding::removeTabs(const std::set<std::string>& ids) { setTabs(ui_core::removingIDs(tabs(), ids)); }

// The callback is dropped and never called.
std::shared_ptr<RailViewProvidingObserverHandle> RailViewProviding::observe(
    std::function<void(const RailViewProvidingEvent&)>) {
  return std::make_shared<NoopRailViewProvidingObserverHandle>();
}

}  // namespace kivo::provider_rail_view
