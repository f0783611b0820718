#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "ProviderActivityBar/ActivityBarItem.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::provider_activity_bar {

class DefaultActivityBarProviding;

// The activity bar as makeActivityBarView() hands it out: a 48-point column of icon buttons, one
// per entry, drawn only with two entries or more. It follows the bar's events while it is on
// screen (each one builds its content afresh) and offers the settings window in its context menu.
struct ActivityBarView {
  std::shared_ptr<DefaultActivityBarProviding> provider;
  bool operator==(const ActivityBarView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The bar's scrolling column of buttons, fading out over its top and bottom `fadeHeight` points.
struct ActivityBarScrollableItemList {
  double fadeHeight = 8;
  std::vector<ActivityBarItem> items;
  std::optional<std::string> activeItemID;
  std::function<void(const ActivityBarItem&)> onSelect;
  ui_core::AnyView body() const;
};

// The name of the notification the bar's context menu posts (no object, no user info).
inline constexpr const char* openSettingsNotificationName = "kivo.openSettings";

}  // namespace kivo::provider_activity_bar
