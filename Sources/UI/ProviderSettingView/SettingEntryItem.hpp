#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::provider_setting_view {

// An optional grouping of settings pages: pages with the same group id fall into one section.
struct SettingEntryGroup {
  std::string id;
  std::string title;
  // Sort key of the group; smaller comes first.
  std::int64_t order = 0;

  bool operator==(const SettingEntryGroup&) const = default;
};

// One page of the settings window, identified by `id`.
struct SettingEntryItem {
  SettingEntryItem(std::string id, std::string title, std::string systemImage, std::int64_t order,
                   std::optional<SettingEntryGroup> group, ui_core::AnyViewFactory makeDetailView)
      : id(std::move(id)),
        title(std::move(title)),
        systemImage(std::move(systemImage)),
        order(order),
        group(std::move(group)),
        makeDetailView(std::move(makeDetailView)) {}

  std::string id;
  // Already localised by the contributing plugin.
  std::string title;
  // The symbol image shown beside the title.
  std::string systemImage;
  // Sort key; smaller comes first.
  std::int64_t order;
  std::optional<SettingEntryGroup> group;
  // Builds the page's content each time the page is shown; main actor.
  ui_core::AnyViewFactory makeDetailView;
};

// One section a plugin contributes to a project's detail page; `makeView` receives the key of the
// project it is shown for.
struct ProjectDetailSectionItem {
  std::string id;
  std::int64_t order = 0;
  std::function<ui_core::AnyView(const std::string& project)> makeView;
};

// A navigation value naming a settings page.
struct SettingEntryRoute {
  std::string entryID;

  bool operator==(const SettingEntryRoute&) const = default;
};

}  // namespace kivo::provider_setting_view
