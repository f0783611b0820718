/*
 * Manages navigation bar items in two layers. The base class turns registering and unregistering
 * into one replacement of the whole list through setNavigationBarItems(). The default class stores
 * the list and the visible categories, leaves the visibility rules to visibility_, and passes each
 * changed field to publish().
 */
#include "ProviderToolbar/IOSNavigationBarProviding.hpp"

#include <utility>

#include "KivoUICore/ContributionList.hpp"
#include "ProviderToolbar/ToolbarVisibility.hpp"

namespace kivo::provider_toolbar {

void IOSNavigationBarProviding::registerItems(std::vector<IOSNavigationBarItem> batch) {
  // The batch is combined with the current list first and set once, however many items it has.
  setNavigationBarItems(ui_core::registeringSorted(navigationBarItems(), std::move(batch)));
}

void IOSNavigationBarProviding::unregisterItems(const std::set<std::string>& ids) {
  setNavigationBarItems(ui_core::removingIDs(navigationBarItems(), ids));
}

std::vector<IOSNavigationBarItem> IOSNavigationBarProviding::categoryVisibleNavigationBarItems() const {
  // Filters by category alone; the default class's visibleNavigationBarItems() goes through
  // visibility_, which also receives the plugin states.
  return inCategories(navigationBarItems(), visibleCategories());
}

// The argument is copied first and moved second, which relies on visibleCategories_ being declared
// ahead of visibility_.
DefaultIOSNavigationBarProviding::DefaultIOSNavigationBarProviding(std::set<ToolbarItemCategory> visibleCategories)
    : visibleCategories_(visibleCategories), visibility_(std::move(visibleCategories)) {}

std::vector<IOSNavigationBarItem> DefaultIOSNavigationBarProviding::visibleNavigationBarItems() const {
  return visibility_.visibleItems(navigationBarItems_, visibleCategories_);
}

void DefaultIOSNavigationBarProviding::setNavigationBarItems(std::vector<IOSNavigationBarItem> items) {
  publish(navigationBarItems_, std::move(items));
}

void DefaultIOSNavigationBarProviding::setBaseVisibleCategories(std::set<ToolbarItemCategory> categories) {
  if (visibility_.setBase(std::move(categories))) recomputeVisibleCategories();
}

void DefaultIOSNavigationBarProviding::setHiddenCategories(std::set<ToolbarItemCategory> categories,
                                                           const std::string& source) {
  visibility_.setHidden(std::move(categories), source);
  // Runs after every call, since the comparison in recomputeVisibleCategories() already filters
  // out changes without effect.
  recomputeVisibleCategories();
}

void DefaultIOSNavigationBarProviding::recomputeVisibleCategories() {
  auto visible = visibility_.visibleCategories();
  // visibleCategories_ still holds the previous set here, so an equal result publishes nothing.
  if (visible != visibleCategories_) publish(visibleCategories_, std::move(visible));
}

void DefaultIOSNavigationBarProviding::updatePluginStates(const std::set<std::string>& known,
                                                          const std::set<std::string>& disabled) {
  // The changed states live inside visibility_, so there is no field to hand to publish() and the
  // announcement is made directly.
  if (visibility_.updatePluginStates(known, disabled)) announceWillChange();
}

}  // namespace kivo::provider_toolbar
