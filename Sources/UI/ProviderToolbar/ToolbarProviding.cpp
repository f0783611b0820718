/*
 * Builds the registry's batch edits as a read, a transformation and a store: the complete new list
 * goes to the implementation's setToolbarItems(), even when the batch or the ids changed nothing
 * in it.
 */
#include "ProviderToolbar/ToolbarProviding.hpp"

#include "KivoUICore/ContributionList.hpp"
#include "ProviderToolbar/ToolbarVisibility.hpp"

namespace kivo::provider_toolbar {

void ToolbarProviding::registerItems(std::vector<ToolbarItem> batch) {
  setToolbarItems(ui_core::registeringSorted(toolbarItems(), std::move(batch)));
}

void ToolbarProviding::unregisterItems(const std::set<std::string>& ids) {
  setToolbarItems(ui_core::removingIDs(toolbarItems(), ids));
}

std::vector<ToolbarItem> ToolbarProviding::categoryVisibleToolbarItems() const {
  return inCategories(toolbarItems(), visibleCategories());
}

}  // namespace kivo::provider_toolbar
