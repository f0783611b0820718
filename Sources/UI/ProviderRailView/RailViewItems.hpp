#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "ProviderRailView/RailViewWidth.hpp"

namespace kivo::provider_rail_view {

// The rail's tab categories; the raw values are the case names.
enum class RailViewCategory { chat, fileTree, project, design, system, general };

const std::vector<RailViewCategory>& allRailViewCategories();
std::string_view toString(RailViewCategory category);
// None for any other text (case-sensitive).
std::optional<RailViewCategory> railViewCategoryFromString(std::string_view text);

// A tab: shown one at a time under the rail's tab bar.
struct RailTabItem {
  std::string id;
  RailViewCategory category = RailViewCategory::general;
  std::string title;
  std::string systemImage;
  std::int64_t order = 0;
  // Builds the tab's content on the main actor.
  ui_core::AnyViewFactory makeView;
};

// A stacked block; sections replace the tab layout when present.
struct RailSectionItem {
  std::string id;
  std::int64_t order = 0;
  ui_core::AnyViewFactory makeView;
};

// A fixed-height row pinned under the rail's content.
struct RailBottomItem {
  std::string id;
  std::int64_t order = 0;
  // None: the rail view's default row height.
  std::optional<double> height;
  ui_core::AnyViewFactory makeView;
};

// The rail's events.
namespace rail_event {
struct TabsChanged {
  std::vector<RailTabItem> tabs;
};
struct ActiveTabChanged {
  std::optional<std::string> id;
};
struct VisibleCategoriesChanged {
  std::set<RailViewCategory> categories;
};
struct VisibleTabIDChanged {
  std::optional<std::string> id;
};
// The new hasVisibleTabs.
struct VisibilityChanged {
  bool hasVisibleTabs = false;
};
struct WidthChanged {
  RailViewWidth width;
};
struct BottomItemsChanged {
  std::vector<RailBottomItem> items;
};
// The rail view appeared on screen.
struct DidAppear {};
}  // namespace rail_event

using RailViewProvidingEvent =
    std::variant<rail_event::TabsChanged, rail_event::ActiveTabChanged, rail_event::VisibleCategoriesChanged,
                 rail_event::VisibleTabIDChanged, rail_event::VisibilityChanged, rail_event::WidthChanged,
                 rail_event::BottomItemsChanged, rail_event::DidAppear>;

}  // namespace kivo::provider_rail_view
