#include "ProviderActivityBar/ActivityBarProviding.hpp"

#include "KivoUICore/ContributionList.hpp"

namespace kivo::provider_activity_bar {

bool ActivityBarProviding::isVisible() const { return items().size() > 1; }

void ActivityBarProviding::registerItems(std::vector<ActivityBarItem> batch) {
  setItems(ui_core::appendingNewIDs(items(), std::move(batch)));
}

void ActivityBarProviding::unregisterItems(const std::set<std::string>& ids) {
  setItems(ui_core::removingIDs(items(), ids));
}

}  // namespace kivo::provider_activity_bar
