#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Observation/WeakObserverList.hpp"
#include "ProviderRailView/RailViewProviding.hpp"

namespace kivo::provider_rail_view {

// The in-memory rail. Lists are kept sorted by order (stable, duplicates kept by the setters);
// the visible tabs are those of a visible category, narrowed to visibleTabID when it is set; the
// active tab is always a visible one. selectTab() of a tab that is not visible yet leaves it
// pending until a change makes it visible; while a tab is pending, other changes of the active tab
// are not announced. The width changes only through a width owner. Observers last as long as their
// handles. Main actor only.
class DefaultRailViewProviding final : public RailViewProviding,
                                       public std::enable_shared_from_this<DefaultRailViewProviding> {
 public:
  using RailViewProviding::activateWidthOwner;

  DefaultRailViewProviding(std::set<RailViewCategory> visibleCategories, std::optional<std::string> visibleTabID,
                           std::shared_ptr<RailViewWidthStoring> defaultWidthStore);

  std::vector<RailTabItem> tabs() const override { return tabs_; }
  std::set<RailViewCategory> visibleCategories() const override { return visibleCategories_; }
  std::optional<std::string> visibleTabID() const override { return visibleTabID_; }
  std::optional<std::string> activeTabID() const override { return activeTabID_; }
  bool hasVisibleTabs() const override { return hasVisibleTabs_; }
  std::vector<RailSectionItem> sections() const override { return sections_; }
  std::vector<RailBottomItem> bottomItems() const override { return bottomItems_; }
  std::shared_ptr<ui_core::Publisher<bool>> railVisibilityPublisher() override { return railVisibility_; }
  std::shared_ptr<ui_core::Publisher<RailViewWidth>> railWidthPublisher() override { return railWidthSubject_; }
  // No event; the visibility publisher gets the new value.
  void setSections(std::vector<RailSectionItem> sections) override;
  void addSections(std::vector<RailSectionItem> sections) override;
  void removeSections(const std::set<std::string>& ids) override;
  // bottomItemsChanged when the handed-in id sequence differs from the stored one.
  void setBottomItems(std::vector<RailBottomItem> items) override;
  void addBottomItems(std::vector<RailBottomItem> items) override;
  void removeBottomItems(const std::set<std::string>& ids) override;
  RailViewWidth railWidth() const override { return railWidth_; }
  void setTabs(std::vector<RailTabItem> tabs) override;
  // Also clears visibleTabID; does nothing when the set is unchanged and no tab id narrows it.
  void setVisibleCategories(std::set<RailViewCategory> categories) override;
  void setVisibleTabID(std::optional<std::string> id) override;
  void activateTab(std::optional<std::string> id) override;
  void selectTab(std::optional<std::string> id) override;
  // The owner's stored width (or the given ideal) within the given bounds; an empty id is ignored.
  // Without a store of its own the owner uses the default store.
  void activateWidthOwner(const std::string& ownerID, std::shared_ptr<RailViewWidthStoring> store,
                          RailViewWidth width) override;
  // Back to the default width; only the active owner can do it.
  void deactivateWidthOwner(const std::string& ownerID) override;
  // Clamps, saves under the active owner (every time) and applies; nothing without an owner.
  void resizeRail(double width) override;
  std::shared_ptr<RailViewProvidingObserverHandle> observe(
      std::function<void(const RailViewProvidingEvent&)> callback) override;
  ui_core::AnyView makeRailView() override;

  // Delivers an event to the observers; the rail view sends didAppear through it.
  void notify(const RailViewProvidingEvent& event) { observers_.notify(event); }
  // The tabs of the visible categories, or only the visible tab when one is set, in order.
  std::vector<RailTabItem> visibleTabs() const;

 private:
  bool isVisibleTab(const std::string& id) const;
  void resolveActiveTab();
  // Sends activeTabChanged when the active tab moved from `before` and nothing is pending.
  void announceActiveTab(const std::optional<std::string>& before);
  void pushRailVisibility();
  void applyWidth(const RailViewWidth& width);

  std::vector<RailTabItem> tabs_;
  std::set<RailViewCategory> visibleCategories_;
  std::optional<std::string> visibleTabID_;
  std::optional<std::string> activeTabID_;
  bool hasVisibleTabs_ = false;
  std::vector<RailSectionItem> sections_;
  std::vector<RailBottomItem> bottomItems_;
  RailViewWidth railWidth_ = RailViewWidth::defaultWidth();
  std::shared_ptr<RailViewWidthStoring> defaultWidthStore_;
  std::shared_ptr<RailViewWidthStoring> activeWidthStore_;
  std::optional<std::string> activeWidthOwnerID_;
  std::optional<std::string> pendingActiveTabID_;
  std::shared_ptr<ui_core::CurrentValueSubject<bool>> railVisibility_ =
      std::make_shared<ui_core::CurrentValueSubject<bool>>(false);
  std::shared_ptr<ui_core::CurrentValueSubject<RailViewWidth>> railWidthSubject_ =
      std::make_shared<ui_core::CurrentValueSubject<RailViewWidth>>(RailViewWidth::defaultWidth());
  platform::observation::WeakObserverList<RailViewProvidingEvent> observers_;
};

}  // namespace kivo::provider_rail_view
