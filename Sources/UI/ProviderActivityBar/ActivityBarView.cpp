/*
 * Builds the activity bar from a fresh read of the service and sends clicks back to it. An
 * evaluation takes the items and the active id and hands copies to the scrolling list; a button's
 * click goes through onSelect to activateItem(). The service then notifies its observers, and the
 * handler attached here bumps the revision so that the body runs again, which is why the view
 * stores no selection of its own. The context menu takes a separate path and posts a notification.
 */
#include "ProviderActivityBar/ActivityBarView.hpp"

#include <utility>

#include "KivoUI/Controls/AppActivityIconButton.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Foundation/AppViewModifiers.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "ProviderActivityBar/DefaultActivityBarProviding.hpp"
#include "ProviderTheme/ModuleResourceBundle.hpp"

namespace kivo::provider_activity_bar {

using namespace ui_core;

namespace {

const provider_theme::ModuleStrings localized("KivoProviders_ProviderActivityBar.bundle", "com.vorlane.kivo.provider-activity-bar");

MenuItem openSettingsItem() {
  MenuItem item;
  item.title = localized("Open Settings");
  item.symbol = "gearshape";
  item.action = [] { platform::notifications::NotificationCenter::defaultCenter().post(openSettingsNotificationName); };
  return item;
}

}  // namespace

AnyView ActivityBarScrollableItemList::body() const {
  // Copies are captured below instead of `this`, so the button builder and the click handlers do
  // not depend on how long this struct lives.
  auto onSelectItem = onSelect;
  const auto active = activeItemID;
  AnyView column = VStack({ForEach(
                              items, [](const ActivityBarItem& item) { return item.id; },
                              [onSelectItem, active](const ActivityBarItem& item) {
                                // With no active id the test stops before the dereference and no
                                // button is marked active.
                                return AnyView(kivo_ui::AppActivityIconButton(
                                    item.systemImage, item.title, active && *active == item.id, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, [onSelectItem, item] {
                                      // Calling an empty std::function throws, so a list without
                                      // onSelect ignores clicks.
                                      if (onSelectItem) onSelectItem(item);
                                    }));
                              })},
                          {.spacing = 6});
  // The mask's opacity decides how much of the list shows. In a list 200 points high with
  // fadeHeight 8, the top 8 points ramp from clear to opaque, the middle 184 are opaque and the
  // last 8 ramp back; zero spacing leaves no clear gaps between the three parts.
  const AnyView fadeMask = VStack({Fill(LinearGradient{{blackColor.withOpacity(0), blackColor}, UnitPoint::top(),
                                                       UnitPoint::bottom()})
                                       .frame(std::nullopt, fadeHeight),
                                   Fill(blackColor),
                                   Fill(LinearGradient{{blackColor, blackColor.withOpacity(0)}, UnitPoint::top(),
                                                       UnitPoint::bottom()})
                                       .frame(std::nullopt, fadeHeight)},
                                  {.spacing = 0});
  // The mask sits on the scroll view, not on the column, so the fades stay at the visible edges
  // while the buttons move under them.
  return ScrollView(column.padding(EdgeSet::vertical, 2), Axes{false, true}, false).mask(fadeMask);
}

AnyView ActivityBarView::body(ViewContext& context) const {
  const ObservedRevision observation(context);
  AnyView content;
  const auto items = provider->items();
  if (items.size() >= 2) {
    // The click handler does not keep the service alive; a click that comes after it is gone does
    // nothing.
    std::weak_ptr<DefaultActivityBarProviding> weak = provider;
    ActivityBarScrollableItemList list{8, items, provider->activeItemID(), [weak](const ActivityBarItem& item) {
                                         if (const auto bar = weak.lock()) bar->activateItem(item.id);
                                       }};
    AnyView column = VStack({AnyView(std::move(list)), Spacer(0)}, {.spacing = 6})
                         .padding(EdgeSet::vertical, 8)
                         .frame(48.0, std::nullopt)
                         .frame(FlexibleFrame{.maxHeight = infinity});
    content = kivo_ui::appTrailingDivider(kivo_ui::appSurface(
                  std::move(column), kivo_ui::AppSurfaceStyle::of(kivo_ui::AppSurfaceStyle::Kind::panel), 0, std::nullopt, 1))
                  .contextMenu({openSettingsItem()})
                  .accessibilityIdentifier("activityBar");
  } else {
    content = EmptyView();
  }
  // Attached on both branches: an empty bar must hear events too, or a second entry would not by
  // itself bring it up.
  return observation.attach(std::move(content), [provider = provider](std::function<void()> bump) {
    return provider->observe([bump = std::move(bump)](const ActivityBarEvent&) { bump(); });
  });
}

}  // namespace kivo::provider_activity_bar
