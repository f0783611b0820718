#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Observation/WeakObserverList.hpp"
#include "ProviderRootView/RootViewProviding.hpp"

namespace kivo::provider_root_view {

// The in-memory root layout; the hosts register subclasses of it. All layout state is in published
// fields (announced to observing views before each write, also an unchanged one), and explicit
// observers, held as long as their handles, get an event after the operations that send one.
// Every member is virtual and the class's own operations reach each other through virtual calls
// (emit() for every event, view() in the composition, setRailViewVisible() in the rail binding), so
// a subclass's overrides take effect there too. A subclass writing a published field directly
// (publish()) is announced to views but sends no event. Main actor only.
class DefaultRootViewProviding : public RootViewProviding,
                                 public std::enable_shared_from_this<DefaultRootViewProviding> {
 public:
  using RootViewProviding::removeOverlays;

  DefaultRootViewProviding();

  AnyView view(RootViewRegion region) const override;
  // Stores or removes, then viewChanged, on every call.
  void setView(AnyView view, RootViewRegion region) override;
  bool isRegionHidden(RootViewRegion region) const override { return hiddenRegions_.contains(region); }
  // regionVisibilityChanged on every call.
  void setRegionHidden(bool hidden, RootViewRegion region) override;
  std::vector<RootOverlayItem> overlays() const override { return overlays_; }
  // Replaces overlays of the same id in place or appends, keeps them sorted by order then id;
  // overlaysChanged on every call.
  void registerOverlays(std::vector<RootOverlayItem> items) override;
  // overlaysChanged on every call.
  void removeOverlays(const std::set<std::string>& ids) override;
  std::shared_ptr<RootViewObserverHandle> observe(std::function<void(const RootViewEvent&)> callback) override;
  // The region setters store or remove and send their own event on every call.
  void setToolbarView(AnyView view) override;
  void setActivityBarView(AnyView view) override;
  // Acts only when a rail view appears where there was none, or goes away.
  void setRailView(AnyView view) override;
  bool isRailViewVisible() const override { return isRailViewVisible_; }
  void setRailViewVisible(bool visible) override;
  // Takes the rail's hasVisibleTabs now and follows its visibility events.
  void bindRailVisibility(const RailPointer& rail) override;
  provider_rail_view::RailViewWidth railWidth() const override { return railWidth_; }
  // Takes the rail's width now (railWidthChanged, also when equal) and follows its width events;
  // resizeRail() then hands widths to `onResize`.
  void bindRailWidth(const RailPointer& rail, std::function<void(double)> onResize) override;
  void setContentHeaderView(AnyView view) override;
  bool isContentHeaderViewHidden() const override { return isContentHeaderViewHidden_; }
  void setContentHeaderViewHidden(bool hidden) override;
  void setContentView(AnyView view) override;
  bool isContentViewHidden() const override { return isContentViewHidden_; }
  void setContentViewHidden(bool hidden) override;
  void setContentFooterView(AnyView view) override;
  bool isContentFooterViewHidden() const override { return isContentFooterViewHidden_; }
  void setContentFooterViewHidden(bool hidden) override;
  ContentFooterHeight contentFooterHeight() const override { return contentFooterHeight_; }
  // An empty owner id is ignored; the owner's stored height (or the default's ideal) within the
  // default's bounds.
  void bindContentFooterHeight(const std::string& ownerID, std::shared_ptr<ContentFooterHeightStoring> store,
                               ContentFooterHeight defaultHeight) override;
  // Only the bound owner; back to ContentFooterHeight::defaultHeight(), the store keeps its entry.
  void unbindContentFooterHeight(const std::string& ownerID) override;
  // Nothing without a bound owner; clamps, saves (every time) and applies.
  void setContentFooterHeight(double height) override;
  std::shared_ptr<RootViewPane> trailingPane() const override { return trailingPane_; }
  // trailingPaneChanged on every call; the pane announces its own changes.
  void setTrailingPane(std::shared_ptr<RootViewPane> pane) override;
  // The content view (an empty view without one) wrapped by the overlays in stored order.
  AnyView makeComposedContentView() override;

  // The user asks for another rail width: handed to the resize handler of bindRailWidth(), if any.
  virtual void resizeRail(double width);
  // Delivers an event to the live observers in registration order.
  virtual void emit(const RootViewEvent& event);

 protected:
  // Stores or removes a region's view, announced; no event.
  void storeView(RootViewRegion region, AnyView view);
  // A content flag setter: nothing when unchanged, else publish and send the event.
  void setFlag(bool& field, bool value, RootViewEvent::Kind kind);
  // Applies a footer height: nothing when equal, else publish and send the event.
  void applyFooterHeight(const ContentFooterHeight& height);

  std::map<RootViewRegion, AnyView> views_;
  std::set<RootViewRegion> hiddenRegions_;
  std::vector<RootOverlayItem> overlays_;
  std::shared_ptr<RootViewPane> trailingPane_;
  bool isRailViewVisible_ = true;
  provider_rail_view::RailViewWidth railWidth_ = provider_rail_view::RailViewWidth::defaultWidth();
  bool isContentViewHidden_ = false;
  bool isContentHeaderViewHidden_ = false;
  bool isContentFooterViewHidden_ = false;
  ContentFooterHeight contentFooterHeight_ = ContentFooterHeight::defaultHeight();
  // The rail bindings: their observations, and where resizeRail() hands widths.
  std::shared_ptr<provider_rail_view::RailViewProvidingObserverHandle> railVisibilityObserver_;
  std::shared_ptr<provider_rail_view::RailViewProvidingObserverHandle> railWidthObserver_;
  std::function<void(double)> railWidthResizeHandler_;

 private:
  platform::observation::WeakObserverList<RootViewEvent> observers_;
  std::shared_ptr<ContentFooterHeightStoring> footerHeightStore_;
  std::optional<std::string> footerHeightOwnerID_;
};

}  // namespace kivo::provider_root_view
