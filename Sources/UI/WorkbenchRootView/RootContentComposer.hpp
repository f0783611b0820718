#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "ProviderActivityBar/ActivityBarItem.hpp"
#include "ProviderRootView/RootViewProviding.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::workbench_root_view {

// What the content region of a root layout shows.
enum class RootContentSource { hidden, contentView, emptyState };

// The empty state a root layout shows without a content view: a symbol and a title, no description,
// the regular size (the design system's empty-state view draws it).
struct RootEmptyStateView {
  std::string systemImage;
  std::string title;
  bool operator==(const RootEmptyStateView&) const = default;
  ui_core::AnyView body() const;
};

// Decides a root layout's content and toolbar from any root view service, reading only
// isContentViewHidden(), isRegionHidden(), view() and overlays().
struct RootContentComposer {
  RootContentComposer() = delete;

  // hidden when the content flag or the content region is hidden; else emptyState without a
  // content view; else contentView.
  static RootContentSource source(const provider_root_view::RootViewProviding& provider);
  // An empty view (hidden, or a content view gone meanwhile), the content view, or the "sparkles"
  // empty state with `emptyStateTitle`.
  static ui_core::AnyView baseContent(const provider_root_view::RootViewProviding& provider,
                                      const std::string& emptyStateTitle);
  // The base content wrapped by the overlays in their stored order (the first innermost).
  static ui_core::AnyView compose(const provider_root_view::RootViewProviding& provider,
                                  const std::string& emptyStateTitle);
  // A toolbar view is registered and its region not hidden.
  static bool hasVisibleToolbar(const provider_root_view::RootViewProviding& provider);
  // None when the toolbar region is hidden, else its view.
  static ui_core::AnyView visibleToolbarView(const provider_root_view::RootViewProviding& provider);
  static bool isContentHidden(const provider_root_view::RootViewProviding& provider);
};

// The model of a compact activity bar: the entries sorted for display (stable, by order) and
// whether it is switched on. A bar with a single entry is never shown.
struct MobileActivityBarModel {
  std::vector<provider_activity_bar::ActivityBarItem> items;
  std::optional<std::string> activeItemID;
  bool isVisible = false;

  MobileActivityBarModel(std::vector<provider_activity_bar::ActivityBarItem> items,
                         std::optional<std::string> activeItemID, bool isVisible);

  bool shouldShow() const { return isVisible && items.size() > 1; }
};

}  // namespace kivo::workbench_root_view
