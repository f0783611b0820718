#include "ProviderActivityBar/ActivityBarProviding.hpp"

#include <algorithm>

namespace kivo::provider_activity_bar {

bool ActivityBarProviding::isVisible() const { return items().size() > 1; }

void ActivityBarProviding::registerItems(std::vector<ActivityBarItem> batch) {
  auto working = items();
  for (auto& item : batch) {
    const bool present =
        std::any_of(working.begin(), working.end(), [&](const ActivityBarItem& other) { return other.id == item.id; });
    if (!present) working.push_back(std::move(item));
  }
  setItems(std::move(working));
}

void ActivityBarProviding::unregisterItems(const std::set<std::string>& ids) {
  auto remaining = items();
  std::erase_if(remaining, [&](const ActivityBarItem& item) { return ids.contains(item.id); });
  setItems(std::move(remaining));
}

}  // namespace kivo::provider_activity_bar
