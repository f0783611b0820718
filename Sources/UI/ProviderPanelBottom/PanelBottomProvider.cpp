#include "ProviderPanelBottom/PanelBottomProvider.hpp"

#include <algorithm>

namespace kivo::provider_panel_bottom {

PanelBottomProvider::PanelBottomProvider(Load loadActiveItemID, Save saveActiveItemID)
    : load_(std::move(loadActiveItemID)), save_(std::move(saveActiveItemID)) {}

std::shared_ptr<PanelBottomObserverHandle> PanelBottomProvider::observe(
    std::function<void(const PanelBottomEvent&)> callback) {
  return observers_.add(std::move(callback));
}

bool PanelBottomProvider::contains(const std::string& id) const {
  return std::any_of(items_.begin(), items_.end(), [&](const PanelBottomItem& item) { return item.id == id; });
}

const std::optional<std::string>& PanelBottomProvider::restoredActiveItemID() {
  if (!restored_) restored_ = load_ ? load_() : std::nullopt;
  return *restored_;
}

void PanelBottomProvider::registerItems(std::vector<PanelBottomItem> items) {
  if (items.empty()) return;
  std::vector<PanelBottomItem> next = items_;
  for (auto& item : items) {
    auto same = std::find_if(next.begin(), next.end(), [&](const PanelBottomItem& other) { return other.id == item.id; });
    if (same != next.end())
      *same = std::move(item);
    else
      next.push_back(std::move(item));
  }
  std::stable_sort(next.begin(), next.end(), [](const PanelBottomItem& a, const PanelBottomItem& b) {
    return a.order != b.order ? a.order < b.order : a.id < b.id;
  });
  replaceItems(std::move(next));
}

void PanelBottomProvider::unregisterItems(const std::string& ownerPluginID) {
  std::vector<PanelBottomItem> next;
  for (const auto& item : items_)
    if (item.ownerPluginID != ownerPluginID) next.push_back(item);
  if (next.size() == items_.size()) return;
  replaceItems(std::move(next));
}

void PanelBottomProvider::replaceItems(std::vector<PanelBottomItem> items) {
  const std::optional<std::string> old = activeItemID_;
  announceWillChange();
  items_ = std::move(items);
  if (!activeItemID_ || !contains(*activeItemID_)) {
    const auto& restored = restoredActiveItemID();
    if (restored && contains(*restored))
      activeItemID_ = restored;
    else if (!items_.empty())
      activeItemID_ = items_.front().id;
    else
      activeItemID_.reset();
  }
  observers_.notify(PanelBottomEvent::itemsChanged());
  if (activeItemID_ != old) observers_.notify(PanelBottomEvent::activeItemChanged(activeItemID_));
}

void PanelBottomProvider::setActiveItemID(const std::optional<std::string>& id) {
  if (!id || id == activeItemID_ || !contains(*id)) return;
  publish(activeItemID_, id);
  if (save_) save_(id);
  observers_.notify(PanelBottomEvent::activeItemChanged(activeItemID_));
}

}  // namespace kivo::provider_panel_bottom
