/*
 * Builds the settings window from the registry: a sidebar row for each page, the selected page or
 * a placeholder beside it, and the themed shell around both. Control runs in a loop: a pressed row
 * calls selectEntry(), the registry sends an event, and the observer set up at the end bumps the
 * revision so that the view follows. The view keeps no selection of its own.
 */
#include <algorithm>
#include <utility>

#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Settings/AppSettingsSidebar.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceHooks.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "KivoUICore/Views.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"

namespace kivo::provider_setting_view {

using namespace ui_core;

namespace {

constexpr double sidebarTopMargin = 12;

}  // namespace

AnyView SettingView::body(ViewContext& context) const {
  const ObservedRevision observation(context);
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  // A local copy; the iterator `shown` below points into it, so it has to outlive the building of
  // the detail view.
  const auto entries = provider->entries();
  const auto selected = provider->selectedEntryID();
  const FlexibleFrame fill{.maxWidth = infinity, .maxHeight = infinity};

  // The closures below run after body() has returned. They hold the registry weakly, so they do
  // not prolong its life and do nothing once it is gone.
  std::weak_ptr<SettingViewProviding> weak = provider;
  std::vector<AnyView> items;
  // The id is copied into the closure, since `entry` refers to the local list. Testing `selected`
  // first keeps an empty optional from being dereferenced.
  for (const auto& entry : entries)
    items.push_back(AnyView(kivo_ui::AppSettingsSidebarItem{entry.title, entry.systemImage, selected && *selected == entry.id,
                                                            [weak, id = entry.id] {
                                                              if (const auto registry = weak.lock()) registry->selectEntry(id);
                                                            }})
                        .id(entry.id));
  AnyView sidebar(kivo_ui::AppSettingsSidebarContainer{
      // The window's frame is the desktop's, above the content: the list keeps clear of its top edge.
      220, VStack({ScrollView(VStack(std::move(items), {.spacing = 6}).padding(EdgeInsets{sidebarTopMargin, 16, 0, 0})), Spacer()},
                  {.alignment = HorizontalAlignment::leading, .spacing = 10})});

  // Finds nothing when no page is selected or when the selected id belongs to no page; both cases
  // lead to the placeholder.
  const auto shown = std::find_if(entries.begin(), entries.end(),
                                  [&](const SettingEntryItem& entry) { return selected && *selected == entry.id; });
  // A page with an empty factory gets the placeholder too, as calling an empty function would
  // fail.
  AnyView detail = shown != entries.end() && shown->makeDetailView
                       ? shown->makeDetailView()
                       : AnyView(kivo_ui::AppEmptyState::make(
                             "gearshape", kivo_ui::ContentText::verbatim(kivo_ui::localizedUIString("Select a setting")),
                             kivo_ui::ContentText::verbatim(kivo_ui::localizedUIString("Choose a setting from the sidebar")),
                             kivo_ui::AppEmptyState::Size::regular));
  AnyView window = kivo_ui::appThemedAppearance(AnyView(kivo_ui::AppSettingsSidebarShell{std::move(sidebar), detail.frame(fill)})
                                                    .frame(FlexibleFrame{.minWidth = 960, .minHeight = 520})
                                                    .background(ColorView(theme->background())))
                       .background(AnyView(kivo_ui::ThemeWindowAppearanceBridge{}))
                       .onAppear([weak] {
                         const auto registry = weak.lock();
                         // Any existing selection is left alone, even an id that no page has.
                         if (!registry || registry->selectedEntryID()) return;
                         // Read afresh, because pages may have been registered or removed since
                         // body() ran.
                         const auto all = registry->entries();
                         if (!all.empty()) registry->selectEntry(all.front().id);
                       });
  return observation.follow(std::move(window), [weak](std::function<void()> bump) -> ObservedRevision::Handle {
    const auto registry = weak.lock();
    if (!registry) return nullptr;
    // The kind of event is ignored: body() rereads both pages and selection, so one bump serves
    // them all.
    return registry->observe([bump = std::move(bump)](const SettingViewEvent&) { bump(); });
  });
}

}  // namespace kivo::provider_setting_view
