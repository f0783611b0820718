/*
 * Holds the toolbar's items and tells observers when the items or the visible categories change.
 * Category and plugin changes go into visibility_, which works out the result; visibleCategories_
 * keeps the last category set announced, both for filtering and for noticing a real change.
 */
#include "ProviderToolbar/DefaultToolbarProviding.hpp"

#include <utility>

namespace kivo::provider_toolbar {

// The set is copied for the first member and moved into the second. Members are initialised in
// declaration order, so visibleCategories_ must stay declared before visibility_.
DefaultToolbarProviding::DefaultToolbarProviding(std::set<ToolbarItemCategory> visibleCategories)
    : visibleCategories_(visibleCategories), visibility_(std::move(visibleCategories)) {}

std::shared_ptr<ToolbarObserverHandle> DefaultToolbarProviding::observe(std::function<void(ToolbarEvent)> callback) {
  return observers_.add(std::move(callback));
}

std::vector<ToolbarItem> DefaultToolbarProviding::visibleToolbarItems() const {
  return visibility_.visibleItems(toolbarItems_, visibleCategories_);
}

void DefaultToolbarProviding::setToolbarItems(std::vector<ToolbarItem> items) {
  toolbarItems_ = std::move(items);
  observers_.notify(ToolbarEvent::toolbarItemsChanged);
}

void DefaultToolbarProviding::setBaseVisibleCategories(std::set<ToolbarItemCategory> categories) {
  if (visibility_.setBase(std::move(categories))) recomputeVisibleCategories();
}

void DefaultToolbarProviding::setHiddenCategories(std::set<ToolbarItemCategory> categories, const std::string& source) {
  visibility_.setHidden(std::move(categories), source);
  // Called whatever setHidden() did; the comparison inside keeps an unchanged result silent.
  recomputeVisibleCategories();
}

void DefaultToolbarProviding::recomputeVisibleCategories() {
  auto visible = visibility_.visibleCategories();
  if (visible == visibleCategories_) return;
  // Stored before notifying, so a callback that asks for the visible items gets them for the new
  // categories.
  visibleCategories_ = std::move(visible);
  observers_.notify(ToolbarEvent::visibleCategoriesChanged);
}

void DefaultToolbarProviding::updatePluginStates(const std::set<std::string>& known,
                                                 const std::set<std::string>& disabled) {
  // Plugin states leave visibleCategories_ as it is, so observers are told about items and not
  // categories.
  if (visibility_.updatePluginStates(known, disabled)) observers_.notify(ToolbarEvent::toolbarItemsChanged);
}

ui_core::AnyView DefaultToolbarProviding::makeToolbarView() {
  return ui_core::AnyView(ToolbarView{shared_from_this()});
}

}  // namespace kivo::provider_toolbar
