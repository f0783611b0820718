#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KivoUICore/AnyView.hpp"

namespace kivo::provider_toolbar {

// The group of the desktop toolbar an item goes to.
enum class ToolbarPlacement { leading, center, trailing };

// The category that must be visible for an item to show; raw values are the case names.
enum class ToolbarItemCategory { global, chat, project, editor, design, system, general };

const std::vector<ToolbarItemCategory>& allToolbarItemCategories();
std::set<ToolbarItemCategory> allToolbarItemCategorySet();
std::string_view toString(ToolbarItemCategory category);
// None for any other text (case-sensitive).
std::optional<ToolbarItemCategory> toolbarItemCategoryFromString(std::string_view text);

// One control of a bar: the toolbar's (ToolbarItem) or a navigation bar's (IOSNavigationBarItem),
// which differ only in their slots.
template <class Placement>
struct BarItem {
  std::string id;
  // Shown as the hover tooltip of the item's view.
  std::string title;
  Placement placement{};
  ToolbarItemCategory category = ToolbarItemCategory::general;
  // When absent the owner is inferred from the id (see ToolbarVisibility).
  std::optional<std::string> ownerPluginID;
  std::int64_t order = 0;
  // Builds the item's control on the main actor.
  ui_core::AnyViewFactory makeView;
};

using ToolbarItem = BarItem<ToolbarPlacement>;

enum class ToolbarEvent { toolbarItemsChanged, visibleCategoriesChanged };

}  // namespace kivo::provider_toolbar
