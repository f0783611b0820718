#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "ProviderRailView/RailViewWidth.hpp"
#include "ProviderRootView/ContentFooterHeight.hpp"
#include "ProviderRootView/RootViewRegion.hpp"

namespace kivo::provider_root_view {

// What the root view's observers receive after a change. Mind the two senses of `flag`: the rail's
// event carries whether the rail is visible, the three content events whether the part is hidden.
struct RootViewEvent {
  enum class Kind {
    viewChanged,                     // region: set or removed through setView()
    regionVisibilityChanged,         // region, flag = hidden
    railViewVisibilityChanged,       // flag = visible
    railWidthChanged,                // railWidth
    contentHeaderVisibilityChanged,  // flag = hidden
    contentViewVisibilityChanged,    // flag = hidden
    contentFooterVisibilityChanged,  // flag = hidden
    contentFooterHeightChanged,      // footerHeight
    overlaysChanged,
    trailingPaneChanged,
    toolbarViewChanged,
    activityBarViewChanged,
    railViewChanged,
    contentHeaderViewChanged,
    contentViewChanged,
    contentFooterViewChanged,
  };

  Kind kind = Kind::overlaysChanged;
  std::optional<RootViewRegion> region;
  std::optional<bool> flag;
  std::optional<provider_rail_view::RailViewWidth> railWidth;
  std::optional<ContentFooterHeight> footerHeight;

  static RootViewEvent of(Kind kind) { return RootViewEvent{kind}; }
  static RootViewEvent viewChanged(RootViewRegion region) { return RootViewEvent{Kind::viewChanged, region}; }
  static RootViewEvent regionVisibilityChanged(RootViewRegion region, bool isHidden) {
    return RootViewEvent{Kind::regionVisibilityChanged, region, isHidden};
  }
  static RootViewEvent withFlag(Kind kind, bool flag) { return RootViewEvent{kind, std::nullopt, flag}; }
  static RootViewEvent railWidthChanged(provider_rail_view::RailViewWidth width) {
    return RootViewEvent{Kind::railWidthChanged, std::nullopt, std::nullopt, width};
  }
  static RootViewEvent contentFooterHeightChanged(ContentFooterHeight height) {
    return RootViewEvent{Kind::contentFooterHeightChanged, std::nullopt, std::nullopt, std::nullopt, height};
  }

  friend bool operator==(const RootViewEvent&, const RootViewEvent&) = default;
};

// A wrapper around the main content; overlays apply in ascending order, the first innermost.
// Registering an overlay with an id already present replaces it.
struct RootOverlayItem {
  std::string id;
  std::int64_t order = 0;
  // Takes the view built so far and returns it wrapped; main actor.
  std::function<ui_core::AnyView(ui_core::AnyView)> wrap;
};

}  // namespace kivo::provider_root_view
