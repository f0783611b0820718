#pragma once

#include <memory>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "ProviderRailView/RailViewItems.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::provider_rail_view {

class DefaultRailViewProviding;

// The rail as makeRailView() hands it out: the stacked sections, or else the visible tabs (a tab
// bar from two of them on, the shown tab's content under it), with the bottom items below; nothing
// without either. While on screen it follows the rail's events (width changes aside) and sends
// didAppear once per appearance.
struct RailView {
  std::shared_ptr<DefaultRailViewProviding> provider;
  bool operator==(const RailView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The rows pinned under the rail's content: each its own height (44 points without one), clipped,
// with dividers between them; nothing for an empty list.
struct RailBottomView {
  std::vector<RailBottomItem> items;
  ui_core::AnyView body() const;
};

}  // namespace kivo::provider_rail_view
