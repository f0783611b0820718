#include "ProviderMenuBar/MenuBarProviding.hpp"

#include <algorithm>

namespace kivo::provider_menu_bar {
namespace {

bool holdsID(const std::vector<MenuBarContribution>& items, const std::string& id) {
  return std::any_of(items.begin(), items.end(), [&id](const MenuBarContribution& item) { return item.id == id; });
}

// Removes the matching items through `set` when there are any.
template <class Matches, class Set>
void removeMatching(std::vector<MenuBarContribution> items, const Matches& matches, const Set& set) {
  const auto before = items.size();
  std::erase_if(items, matches);
  if (items.size() != before) set(std::move(items));
}

}  // namespace

void MenuBarProviding::addContentItem(const MenuBarContribution& item) {
  auto items = contentItems();
  if (holdsID(items, item.id)) return;
  items.push_back(item);
  setContentItems(std::move(items));
}

void MenuBarProviding::addPopupItem(const MenuBarContribution& item) {
  auto items = popupItems();
  if (holdsID(items, item.id)) return;
  items.push_back(item);
  setPopupItems(std::move(items));
}

void MenuBarProviding::removeItems(const std::set<std::string>& ids) {
  const auto matches = [&ids](const MenuBarContribution& item) { return ids.contains(item.id); };
  removeMatching(contentItems(), matches, [this](auto items) { setContentItems(std::move(items)); });
  removeMatching(popupItems(), matches, [this](auto items) { setPopupItems(std::move(items)); });
}

void MenuBarProviding::removeItems(const std::string& ownerPluginID) {
  const auto matches = [&ownerPluginID](const MenuBarContribution& item) {
    return item.ownerPluginID == ownerPluginID;
  };
  removeMatching(contentItems(), matches, [this](auto items) { setContentItems(std::move(items)); });
  removeMatching(popupItems(), matches, [this](auto items) { setPopupItems(std::move(items)); });
}

ui_core::AnyView MenuBarProviding::makeContentItemsView() const {
  return ui_core::AnyView(
      MenuBarItemsView{MenuBarItemsView::Layout::contentRow, contentItems()});
}

ui_core::AnyView MenuBarProviding::makePopupItemsView() const {
  return ui_core::AnyView(MenuBarItemsView{MenuBarItemsView::Layout::popupStack, popupItems()});
}

std::shared_ptr<MenuBarRefreshModel> MenuBarRefreshModel::make(std::shared_ptr<MenuBarProviding> provider) {
  return std::make_shared<MenuBarRefreshModel>(std::move(provider));
}

MenuBarRefreshModel::MenuBarRefreshModel(std::shared_ptr<MenuBarProviding> provider) : provider_(std::move(provider)) {
  startObserving();
}

MenuBarRefreshModel::~MenuBarRefreshModel() { *self_ = nullptr; }

void MenuBarRefreshModel::startObserving() {
  if (observer_ || !provider_) return;
  observer_ = provider_->observe([self = self_](MenuBarEvent) {
    if (auto* model = *self) model->publish(model->revision_, model->revision_ + 1);
  });
}

void MenuBarRefreshModel::stopObserving() {
  if (!observer_) return;
  observer_->cancel();
  observer_.reset();
}

}  // namespace kivo::provider_menu_bar
