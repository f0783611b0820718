#include "ProviderMenuBar/DefaultMenuBarProviding.hpp"

#include <algorithm>

namespace kivo::provider_menu_bar {

std::shared_ptr<MenuBarObserverHandle> DefaultMenuBarProviding::observe(Observer callback) {
  return observers_.add(std::move(callback));
}

void DefaultMenuBarProviding::setContentItems(std::vector<MenuBarContribution> items) {
  store(contentItems_, std::move(items), MenuBarEvent::contentItemsChanged);
}

void DefaultMenuBarProviding::setPopupItems(std::vector<MenuBarContribution> items) {
  store(popupItems_, std::move(items), MenuBarEvent::popupItemsChanged);
}

void DefaultMenuBarProviding::store(std::vector<MenuBarContribution>& list, std::vector<MenuBarContribution> items,
                                    MenuBarEvent event) {
  std::stable_sort(items.begin(), items.end(), [](const MenuBarContribution& a, const MenuBarContribution& b) {
    if (a.order != b.order) return a.order < b.order;
    return a.id < b.id;
  });
  list = std::move(items);
  announceWillChange();
  observers_.notifyEveryRegistered(event);
}

}  // namespace kivo::provider_menu_bar
