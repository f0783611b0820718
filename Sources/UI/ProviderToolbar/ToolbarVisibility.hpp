#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ProviderToolbar/ToolbarItem.hpp"

namespace kivo::provider_toolbar {

// The visibility rule the toolbar and the navigation bar share. Visible categories are the base
// set minus every category some source hides; an item shows when its category is visible and its
// owner plugin is not disabled. The owner is the item's ownerPluginID, or else the longest known
// plugin id K such that the item's id begins with K followed by "." (an id equal to K has no
// inferred owner); an item without an owner shows.
class ToolbarVisibility {
 public:
  explicit ToolbarVisibility(std::set<ToolbarItemCategory> baseVisibleCategories)
      : base_(std::move(baseVisibleCategories)) {}

  const std::set<ToolbarItemCategory>& baseVisibleCategories() const { return base_; }
  // The base set minus every hidden category.
  std::set<ToolbarItemCategory> visibleCategories() const;

  // False when the set is already the base.
  bool setBase(std::set<ToolbarItemCategory> categories);
  // An empty set removes the source's entry; a non-empty one replaces it.
  void setHidden(std::set<ToolbarItemCategory> categories, const std::string& source);
  // False when both sets are unchanged.
  bool updatePluginStates(std::set<std::string> known, std::set<std::string> disabled);

  std::optional<std::string> owner(const std::string& itemID, const std::optional<std::string>& ownerPluginID) const;
  bool isVisible(ToolbarItemCategory category, const std::string& itemID,
                 const std::optional<std::string>& ownerPluginID,
                 const std::set<ToolbarItemCategory>& visibleCategories) const;

  // The items that show under `visibleCategories`, in their order.
  template <class Item>
  std::vector<Item> visibleItems(std::vector<Item> items,
                                 const std::set<ToolbarItemCategory>& visibleCategories) const {
    std::erase_if(items, [&](const Item& item) {
      return !isVisible(item.category, item.id, item.ownerPluginID, visibleCategories);
    });
    return items;
  }

 private:
  std::set<ToolbarItemCategory> base_;
  std::map<std::string, std::set<ToolbarItemCategory>> hiddenBySource_;
  std::set<std::string> knownPluginIDs_;
  std::set<std::string> disabledPluginIDs_;
};

// The items of a category in `categories`, plugin states left aside.
template <class Item>
std::vector<Item> inCategories(std::vector<Item> items, const std::set<ToolbarItemCategory>& categories) {
  std::erase_if(items, [&](const Item& item) { return !categories.contains(item.category); });
  return items;
}

}  // namespace kivo::provider_toolbar
