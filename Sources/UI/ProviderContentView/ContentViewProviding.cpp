/*
 * Builds a default content area on top of setContentView(): registering sets the view, removing or
 * clearing sets none. Tabs are sorted, then registered one by one. Those calls are virtual, so
 * overriding registerEntry() or clearContent() also changes what setTabs() does.
 */
#include "ProviderContentView/ContentViewProviding.hpp"

#include "KivoUICore/ContributionList.hpp"

namespace kivo::provider_content_view {

void ContentViewProviding::setTabs(std::vector<ContentTabItem> tabs) {
  sortTabs(tabs);
  replaceWithTabs(tabs);
}

std::shared_ptr<ContentViewObserverHandle> ContentViewProviding::observe(std::function<void(ContentViewEvent)>) {
  return std::make_shared<NoopContentViewObserverHandle>();
}

void ContentViewProviding::registerEntry(const std::string&, std::int64_t, ui_core::AnyView view) {
  setContentView(std::move(view));
}

void ContentViewProviding::removeEntry(const std::string&) { setContentView(nullptr); }

void ContentViewProviding::clearContent() { setContentView(nullptr); }

void ContentViewProviding::sortTabs(std::vector<ContentTabItem>& tabs) { ui_core::stableSortByOrder(tabs); }

void ContentViewProviding::replaceWithTabs(const std::vector<ContentTabItem>& sortedTabs) {
  clearContent();
  // With the default registerEntry() each tab replaces the one before, so the highest order stays.
  for (const auto& tab : sortedTabs) registerEntry(tab.id, tab.order, tab.content);
}

}  // namespace kivo::provider_content_view
