/*
 * Draws the rail from the provider's current state and redraws when the provider reports a change.
 * RailView::body() builds one column from either the sections or the shown tab, adds
 * RailBottomView beneath it, and attaches an observation to the result. Clicks in the tab bar go
 * back through activateTab(), whose event triggers the next redraw, so the views keep no selection
 * of their own.
 */
#include "ProviderRailView/RailView.hpp"

#include <algorithm>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Controls/AppTabBar.hpp"
#include "KivoUI/Controls/AppToolbarContainer.hpp"
#include "KivoUI/Foundation/AppViewModifiers.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "ProviderRailView/DefaultRailViewProviding.hpp"

namespace kivo::provider_rail_view {

using namespace ui_core;

namespace {

// An item without a factory gets an empty view, as calling an empty function would throw.
AnyView made(const AnyViewFactory& make) { return make ? make() : AnyView(); }

// Needs at least one tab because it reads the first; body() calls it only with two or more.
AnyView tabBar(const std::shared_ptr<DefaultRailViewProviding>& provider, const std::vector<RailTabItem>& tabs) {
  std::vector<kivo_ui::AppTabBar::Tab> barTabs;
  barTabs.reserve(tabs.size());
  for (const auto& tab : tabs) barTabs.push_back({tab.id, tab.title, tab.systemImage});
  // The binding's closures hold the provider weakly, so a tab bar that outlives it does not keep
  // it alive.
  std::weak_ptr<DefaultRailViewProviding> weak = provider;
  const std::string first = tabs.front().id;
  Binding<std::string> selection(
      [weak, first] {
        const auto rail = weak.lock();
        const auto active = rail ? rail->activeTabID() : std::nullopt;
        // With no active tab the first is marked, matching the content body() falls back to.
        return active.value_or(first);
      },
      [weak](std::string id) {
        if (const auto rail = weak.lock()) rail->activateTab(std::move(id));
      });
  AnyView tabBar(kivo_ui::AppTabBar(std::move(barTabs), selection, false, true));
  return kivo_ui::appShadowMd(kivo_ui::appBottomDivider(
      AnyView(kivo_ui::AppToolbarContainer(40, kivo_ui::AppSurfaceStyle::of(kivo_ui::AppSurfaceStyle::Kind::panel),
                                           EdgeInsets{8, 10, 8, 10}, [tabBar] { return tabBar; }))));
}

}  // namespace

AnyView RailBottomView::body() const {
  if (items.empty()) return EmptyView();
  std::vector<AnyView> rows;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    // Clipping follows the height frame, so a 60-point view in a row without its own height is cut
    // to 44.
    rows.push_back(made(item.makeView)
                       .frame(FlexibleFrame{.maxWidth = infinity})
                       .frame(std::nullopt, item.height.value_or(44))
                       .clipped()
                       .id(item.id));
    // No divider follows the last row: three items give three rows and two dividers.
    if (i + 1 < items.size()) rows.push_back(AnyView(kivo_ui::AppDivider{Axis::horizontal}));
  }
  return VStack(std::move(rows), {.spacing = 0}).fixedSize(false, true).frame(FlexibleFrame{.maxWidth = infinity});
}

AnyView RailView::body(ViewContext& context) const {
  const ObservedRevision observation(context);
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  AnyView content;
  const auto sections = provider->sections();
  const auto tabs = provider->visibleTabs();
  std::vector<AnyView> column;
  // Any section hides the tabs entirely, along with their bar.
  if (!sections.empty()) {
    for (const auto& section : sections)
      column.push_back(made(section.makeView).frame(FlexibleFrame{.maxWidth = infinity}).id(section.id));
  } else if (!tabs.empty()) {
    // A single tab leaves nothing to choose, so it gets no bar.
    if (tabs.size() >= 2) column.push_back(tabBar(provider, tabs));
    const auto active = provider->activeTabID();
    auto shown = std::find_if(tabs.begin(), tabs.end(), [&](const RailTabItem& tab) { return active && tab.id == *active; });
    // After activateTab(none) the provider has no active tab, yet the first visible one is still
    // shown.
    if (shown == tabs.end()) shown = tabs.begin();
    column.push_back(made(shown->makeView).id(shown->id).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}));
  }
  // Bottom items do not count here: on their own they leave the rail empty.
  if (!column.empty()) {
    column.push_back(AnyView(RailBottomView{provider->bottomItems()}));
    content = VStack(std::move(column), {.spacing = 0})
                  .frame(FlexibleFrame{.minWidth = 200, .maxWidth = infinity, .maxHeight = infinity})
                  .background(ColorView(theme->surface()))
                  .accessibilityIdentifier("rail");
  } else {
    content = EmptyView();
  }
  std::weak_ptr<DefaultRailViewProviding> weak = provider;
  return observation.attach(std::move(content), [weak](std::function<void()> bump) -> ObservedRevision::Handle {
    const auto rail = weak.lock();
    // Without a provider there is nothing to follow, hence no handle.
    if (!rail) return nullptr;
    auto handle = rail->observe([bump = std::move(bump)](const RailViewProvidingEvent& event) {
      // A drag can send many width events, and nothing drawn here depends on the width.
      if (!std::holds_alternative<rail_event::WidthChanged>(event)) bump();
    });
    // Sent after observing has begun, so changes that other observers make in response also reach
    // this view.
    rail->notify(rail_event::DidAppear{});
    // The observation lasts only as long as this handle.
    return handle;
  });
}

}  // namespace kivo::provider_rail_view
