/*
 * Draws the toolbar: one read of the provider's visible items is split into three groups, the side
 * groups share a row, and the centre group lies over that row in a layer of its own, with the
 * window drag region beneath both. Two sources make it render anew: the provider's events, through
 * the attached revision, and the window state, which the drag region keeps attached to the current
 * window.
 */
#include <utility>

#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Controls/AppToolbarContainer.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "ProviderToolbar/DefaultToolbarProviding.hpp"
#include "ProviderToolbar/ToolbarWindow.hpp"

namespace kivo::provider_toolbar {

using namespace ui_core;

namespace {

// The item's id identifies its view in the row. An item without a makeView yields an empty view,
// so it is drawn blank instead of being called.
AnyView itemGroup(const std::vector<ToolbarItem>& items, double height) {
  return HStack({ForEach(
                    items, [](const ToolbarItem& item) { return item.id; },
                    [](const ToolbarItem& item) { return (item.makeView ? item.makeView() : AnyView()).help(item.title); })},
                {.spacing = 8})
      .frame(std::nullopt, height)
      .fixedSize(true, false);
}

}  // namespace

AnyView ToolbarView::body(ViewContext& context) const {
  const ObservedRevision observation(context);
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  std::vector<ToolbarItem> leading, center, trailing;
  // The loop runs over a fresh vector returned by value, so items can be moved out of it without
  // touching the registry. Each group keeps the stored order.
  for (auto& item : provider->visibleToolbarItems()) {
    auto& group = item.placement == ToolbarPlacement::leading ? leading
                  : item.placement == ToolbarPlacement::center ? center
                                                                : trailing;
    group.push_back(std::move(item));
  }
  // The room for the window's own buttons, kept only while it has them and is not full screen.
  const auto windowState = context.state(std::make_shared<ToolbarWindowState>()).get();
  // The drag region below gets this same object and attaches it to the window. Without the
  // subscription, entering full screen would not by itself redraw the bar with the new inset.
  context.observe(windowState);
  const double inset = windowState->leadingInset(trafficLightReserve);
  const AnyView sideRow = HStack({Rectangle(clearColor).frame(inset, barHeight).accessibilityHidden(),
                                  itemGroup(leading, barHeight), Spacer(12), itemGroup(trailing, barHeight)},
                                 {.spacing = 8})
                              .padding(EdgeSet::trailing, 12)
                              .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
  // The inset is padded on both sides, although the window's buttons sit only at the leading end,
  // so the group stays centred on the whole bar.
  const AnyView centre = itemGroup(center, barHeight)
                             .frame(FlexibleFrame{.maxWidth = 420})
                             .padding(EdgeSet::horizontal, inset + 12);
  AnyView bar = ZStack({AnyView(WindowDragRegion{windowState}), sideRow, centre}).frame(FlexibleFrame{.maxWidth = infinity, .minHeight = barHeight, .maxHeight = barHeight});
  AnyView container = AnyView(kivo_ui::AppToolbarContainer(barHeight, kivo_ui::AppSurfaceStyle::of(kivo_ui::AppSurfaceStyle::Kind::toolbar),
                                                           EdgeInsets{}, [bar] { return bar; }))
                          .foregroundColor(theme->textPrimary())
                          .accessibilityIdentifier("toolbar");
  // The subscription holds the provider weakly and so does not extend its life. If it is gone when
  // the closure runs, there is no handle and nothing is observed.
  std::weak_ptr<DefaultToolbarProviding> weak = provider;
  return observation.attach(std::move(container), [weak](std::function<void()> bump) -> ObservedRevision::Handle {
    const auto toolbar = weak.lock();
    if (!toolbar) return nullptr;
    return toolbar->observe([bump = std::move(bump)](ToolbarEvent) { bump(); });
  });
}

}  // namespace kivo::provider_toolbar
