/*
 * Keeps the rail's tabs, sections, bottom items and width in memory and tells observers and
 * publishers about changes. The tab operations share one pattern: remember the old values, change
 * the state, let resolveActiveTab() pick a valid active tab, then compare and notify. Adding and
 * removing sections or bottom items builds a new list and goes through the matching setter, so
 * sorting and events live in one place. Width changes meet in applyWidth(), and only the current
 * width owner can resize.
 */
#include "ProviderRailView/DefaultRailViewProviding.hpp"

#include <algorithm>
#include <utility>

#include "KivoUICore/ContributionList.hpp"
#include "ProviderRailView/RailView.hpp"

namespace kivo::provider_rail_view {

// No tab is active or visible until setTabs() brings some, whatever id is passed here.
DefaultRailViewProviding::DefaultRailViewProviding(std::set<RailViewCategory> visibleCategories,
                                                   std::optional<std::string> visibleTabID,
                                                   std::shared_ptr<RailViewWidthStoring> defaultWidthStore)
    : visibleCategories_(std::move(visibleCategories)),
      visibleTabID_(std::move(visibleTabID)),
      defaultWidthStore_(std::move(defaultWidthStore)) {}

std::vector<RailTabItem> DefaultRailViewProviding::visibleTabs() const {
  std::vector<RailTabItem> visible;
  // Both conditions must hold: with only chat visible, a visibleTabID naming a project tab leaves
  // no tab at all. The result stays sorted because tabs_ is.
  for (const auto& tab : tabs_)
    if (visibleCategories_.contains(tab.category) && (!visibleTabID_ || tab.id == *visibleTabID_))
      visible.push_back(tab);
  return visible;
}

bool DefaultRailViewProviding::isVisibleTab(const std::string& id) const {
  const auto visible = visibleTabs();
  return std::any_of(visible.begin(), visible.end(), [&](const RailTabItem& tab) { return tab.id == id; });
}

// Call after each change to the tabs or filters, before notifying. A pending tab that has become
// visible wins, then the current tab if still visible, then the first visible one.
void DefaultRailViewProviding::resolveActiveTab() {
  const auto visible = visibleTabs();
  // The pending id survives an empty rail, so a tab selected before any are registered is still
  // honoured later.
  if (visible.empty()) {
    activeTabID_.reset();
    return;
  }
  if (pendingActiveTabID_ && isVisibleTab(*pendingActiveTabID_)) {
    // Taking the pending id also clears it, which lets announceActiveTab() report the switch.
    activeTabID_ = std::exchange(pendingActiveTabID_, std::nullopt);
    return;
  }
  if (activeTabID_ && isVisibleTab(*activeTabID_)) return;
  activeTabID_ = visible.front().id;
}

// With a pending tab the active one is only a placeholder, so observers are spared a switch that
// may soon be replaced.
void DefaultRailViewProviding::announceActiveTab(const std::optional<std::string>& before) {
  if (activeTabID_ != before && !pendingActiveTabID_) notify(rail_event::ActiveTabChanged{activeTabID_});
}

// Computed from the current members at the time of the call; sections alone are enough to make the
// rail visible.
void DefaultRailViewProviding::pushRailVisibility() { railVisibility_->send(hasVisibleTabs_ || !sections_.empty()); }

void DefaultRailViewProviding::setTabs(std::vector<RailTabItem> tabs) {
  // Old ids and active tab are saved before tabs_ is replaced, since the events depend on the
  // difference.
  const auto oldIDs = ui_core::idsOf(tabs_);
  const auto oldActive = activeTabID_;
  ui_core::stableSortByOrder(tabs);
  tabs_ = std::move(tabs);
  resolveActiveTab();
  // The events go out after the whole state is in place, visibility included.
  const bool oldVisible = std::exchange(hasVisibleTabs_, !visibleTabs().empty());
  // Compares ids in sorted order, so a new title under the same id sends no TabsChanged.
  if (ui_core::idsOf(tabs_) != oldIDs) notify(rail_event::TabsChanged{tabs_});
  announceActiveTab(oldActive);
  if (hasVisibleTabs_ != oldVisible) notify(rail_event::VisibilityChanged{hasVisibleTabs_});
  pushRailVisibility();
}

void DefaultRailViewProviding::setSections(std::vector<RailSectionItem> sections) {
  ui_core::stableSortByOrder(sections);
  sections_ = std::move(sections);
  pushRailVisibility();
}

void DefaultRailViewProviding::addSections(std::vector<RailSectionItem> sections) {
  setSections(ui_core::appendingNewIDs(sections_, std::move(sections)));
}

void DefaultRailViewProviding::removeSections(const std::set<std::string>& ids) {
  setSections(ui_core::removingIDs(sections_, ids));
}

void DefaultRailViewProviding::setBottomItems(std::vector<RailBottomItem> items) {
  // Compared before sorting: with a, b stored, handing in b, a counts as a change even if sorting
  // restores a, b.
  const bool changed = ui_core::idsOf(items) != ui_core::idsOf(bottomItems_);
  ui_core::stableSortByOrder(items);
  bottomItems_ = std::move(items);
  if (changed) notify(rail_event::BottomItemsChanged{bottomItems_});
}

void DefaultRailViewProviding::addBottomItems(std::vector<RailBottomItem> items) {
  setBottomItems(ui_core::appendingNewIDs(bottomItems_, std::move(items)));
}

void DefaultRailViewProviding::removeBottomItems(const std::set<std::string>& ids) {
  setBottomItems(ui_core::removingIDs(bottomItems_, ids));
}

void DefaultRailViewProviding::setVisibleCategories(std::set<RailViewCategory> categories) {
  // An equal set still has work to do when a tab id narrows the view, because that id must be
  // cleared.
  if (categories == visibleCategories_ && !visibleTabID_) return;
  const auto oldTabID = std::exchange(visibleTabID_, std::nullopt);
  const auto oldActive = activeTabID_;
  visibleCategories_ = std::move(categories);
  resolveActiveTab();
  const bool oldVisible = std::exchange(hasVisibleTabs_, !visibleTabs().empty());
  notify(rail_event::VisibleCategoriesChanged{visibleCategories_});
  if (oldTabID) notify(rail_event::VisibleTabIDChanged{std::nullopt});
  announceActiveTab(oldActive);
  if (hasVisibleTabs_ != oldVisible) notify(rail_event::VisibilityChanged{hasVisibleTabs_});
}

void DefaultRailViewProviding::setVisibleTabID(std::optional<std::string> id) {
  if (id == visibleTabID_) return;
  const auto oldActive = activeTabID_;
  visibleTabID_ = std::move(id);
  resolveActiveTab();
  const bool oldVisible = std::exchange(hasVisibleTabs_, !visibleTabs().empty());
  notify(rail_event::VisibleTabIDChanged{visibleTabID_});
  announceActiveTab(oldActive);
  if (hasVisibleTabs_ != oldVisible) notify(rail_event::VisibilityChanged{hasVisibleTabs_});
}

void DefaultRailViewProviding::activateTab(std::optional<std::string> id) {
  if (!id) {
    // Read before both are cleared; dropping a mere pending selection is announced too.
    const bool wasSet = pendingActiveTabID_ || activeTabID_;
    pendingActiveTabID_.reset();
    activeTabID_.reset();
    if (wasSet) notify(rail_event::ActiveTabChanged{std::nullopt});
    return;
  }
  if (!isVisibleTab(*id)) return;
  // Choosing a visible tab cancels the pending one. If one was pending, the event goes out even
  // for the already active tab, as earlier switches were held back.
  const bool wasPending = std::exchange(pendingActiveTabID_, std::nullopt).has_value();
  if (activeTabID_ == id && !wasPending) return;
  activeTabID_ = id;
  notify(rail_event::ActiveTabChanged{activeTabID_});
}

void DefaultRailViewProviding::selectTab(std::optional<std::string> id) {
  // Nothing is announced here; the current tab stays until resolveActiveTab() finds the wanted one
  // visible.
  if (id && !isVisibleTab(*id)) {
    pendingActiveTabID_ = std::move(id);
    return;
  }
  if (id) pendingActiveTabID_.reset();
  activateTab(std::move(id));
}

void DefaultRailViewProviding::activateWidthOwner(const std::string& ownerID,
                                                  std::shared_ptr<RailViewWidthStoring> store, RailViewWidth width) {
  if (ownerID.empty()) return;
  activeWidthOwnerID_ = ownerID;
  // May still be null when there is no default store either; resizeRail() then applies the width
  // without saving it.
  activeWidthStore_ = store ? std::move(store) : defaultWidthStore_;
  const double ideal = ui_core::restoredLength(activeWidthStore_.get(), ownerID, width.idealWidth(),
                                               [&](double value) { return width.clamped(value); });
  // The owner's bounds become the rail's bounds, which later resizes are clamped to.
  applyWidth(RailViewWidth(width.minWidth(), ideal, width.maxWidth()));
}

void DefaultRailViewProviding::deactivateWidthOwner(const std::string& ownerID) {
  // A late call from a former owner must not reset the width of the one that replaced it.
  if (!activeWidthOwnerID_ || *activeWidthOwnerID_ != ownerID) return;
  activeWidthOwnerID_.reset();
  activeWidthStore_.reset();
  applyWidth(RailViewWidth::defaultWidth());
}

void DefaultRailViewProviding::resizeRail(double width) {
  if (!activeWidthOwnerID_) return;
  // With bounds of 200 and 400, a request for 450 saves and applies 400.
  const double clamped = railWidth_.clamped(width);
  if (activeWidthStore_) activeWidthStore_->setValue(clamped, *activeWidthOwnerID_);
  applyWidth(railWidth_.withIdealWidth(clamped));
}

void DefaultRailViewProviding::applyWidth(const RailViewWidth& width) {
  // Equal widths stop here, so dragging past a bound sends no repeated events.
  if (width == railWidth_) return;
  railWidth_ = width;
  railWidthSubject_->send(width);
  notify(rail_event::WidthChanged{width});
}

std::shared_ptr<RailViewProvidingObserverHandle> DefaultRailViewProviding::observe(
    std::function<void(const RailViewProvidingEvent&)> callback) {
  return observers_.add(std::move(callback));
}

// shared_from_this() requires the provider to be owned by a shared_ptr already.
ui_core::AnyView DefaultRailViewProviding::makeRailView() { return ui_core::AnyView(RailView{shared_from_this()}); }

}  // namespace kivo::provider_rail_view
