#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/NoopObservationHandle.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderRailView/RailViewProviding.hpp"
#include "ProviderRootView/ContentFooterHeight.hpp"
#include "ProviderRootView/RootViewEvent.hpp"
#include "ProviderRootView/RootViewPane.hpp"
#include "ProviderRootView/RootViewRegion.hpp"

namespace kivo::provider_root_view {

using RootViewObserverHandle = platform::observation::ObservationHandle;

// The root layout of the workbench window: one view per region, hidden regions, the overlays that
// wrap the main content, the rail's visibility and width (which it can take from the rail
// service), hidden flags of the content column kept apart from the hidden regions, the content
// footer's height and the trailing pane. Views observe it as an observable object (told before a
// change); explicit observers get a RootViewEvent after one. Every requirement has a default here,
// so a conformer that keeps only views and hidden regions gets working region setters. Main actor
// only.
//
// Other spellings of the same operations: setRegion(_:hidden:) is setRegionHidden();
// makeContentView() of the workbench shell is makeComposedContentView(); resizeContentFooter(to:)
// is setContentFooterHeight(); the terminal's bind/releaseContentFooterHeight with three bounds are
// bindContentFooterHeight() with a ContentFooterHeight and unbindContentFooterHeight().
class RootViewProviding : public ui_core::ObservableObject {
 public:
  using AnyView = ui_core::AnyView;
  using RailPointer = std::shared_ptr<provider_rail_view::RailViewProviding>;

  virtual AnyView view(RootViewRegion) const { return nullptr; }
  virtual void setView(AnyView, RootViewRegion) {}
  virtual bool isRegionHidden(RootViewRegion) const { return false; }
  virtual void setRegionHidden(bool, RootViewRegion) {}
  virtual std::vector<RootOverlayItem> overlays() const { return {}; }
  virtual void registerOverlays(std::vector<RootOverlayItem>) {}
  virtual void removeOverlays(const std::set<std::string>&) {}
  // Default: the callback is never called.
  virtual std::shared_ptr<RootViewObserverHandle> observe(std::function<void(const RootViewEvent&)> callback);
  // The region setters default to setView() with their region.
  virtual void setToolbarView(AnyView view) { setView(std::move(view), RootViewRegion::toolbar); }
  virtual void setActivityBarView(AnyView view) { setView(std::move(view), RootViewRegion::activityBar); }
  virtual void setRailView(AnyView view) { setView(std::move(view), RootViewRegion::rail); }
  virtual bool isRailViewVisible() const { return true; }
  virtual void setRailViewVisible(bool) {}
  virtual void bindRailVisibility(const RailPointer&) {}
  virtual provider_rail_view::RailViewWidth railWidth() const {
    return provider_rail_view::RailViewWidth::defaultWidth();
  }
  virtual void bindRailWidth(const RailPointer&, std::function<void(double)>) {}
  virtual void setContentHeaderView(AnyView view) { setView(std::move(view), RootViewRegion::contentHeader); }
  virtual bool isContentHeaderViewHidden() const { return false; }
  // The three content flags default to the hidden regions (then their getters keep reporting false).
  virtual void setContentHeaderViewHidden(bool hidden) { setRegionHidden(hidden, RootViewRegion::contentHeader); }
  virtual void setContentView(AnyView view) { setView(std::move(view), RootViewRegion::content); }
  virtual bool isContentViewHidden() const { return false; }
  virtual void setContentViewHidden(bool hidden) { setRegionHidden(hidden, RootViewRegion::content); }
  virtual void setContentFooterView(AnyView view) { setView(std::move(view), RootViewRegion::contentFooter); }
  virtual bool isContentFooterViewHidden() const { return false; }
  virtual void setContentFooterViewHidden(bool hidden) { setRegionHidden(hidden, RootViewRegion::contentFooter); }
  virtual ContentFooterHeight contentFooterHeight() const { return ContentFooterHeight::defaultHeight(); }
  virtual void bindContentFooterHeight(const std::string&, std::shared_ptr<ContentFooterHeightStoring>,
                                       ContentFooterHeight) {}
  virtual void unbindContentFooterHeight(const std::string&) {}
  // The user resized the footer.
  virtual void setContentFooterHeight(double) {}
  virtual std::shared_ptr<RootViewPane> trailingPane() const { return nullptr; }
  virtual void setTrailingPane(std::shared_ptr<RootViewPane>) {}
  // Default: the content view (an empty view without one), wrapped by the overlays in ascending
  // order (stable); hidden flags play no part.
  virtual AnyView makeComposedContentView();

  // Conveniences, built only from the requirements above.
  AnyView toolbarView() const { return view(RootViewRegion::toolbar); }
  AnyView activityBarView() const { return view(RootViewRegion::activityBar); }
  AnyView sidebarView() const { return view(RootViewRegion::sidebar); }
  AnyView railView() const { return view(RootViewRegion::rail); }
  AnyView contentHeaderView() const { return view(RootViewRegion::contentHeader); }
  AnyView contentView() const { return view(RootViewRegion::content); }
  AnyView contentFooterView() const { return view(RootViewRegion::contentFooter); }
  AnyView statusBarView() const { return view(RootViewRegion::statusBar); }
  void setSidebarView(AnyView view) { setView(std::move(view), RootViewRegion::sidebar); }
  void setStatusBarView(AnyView view) { setView(std::move(view), RootViewRegion::statusBar); }
  // These read the hidden regions, not the content flags.
  bool isToolbarHidden() const { return isRegionHidden(RootViewRegion::toolbar); }
  bool isActivityBarHidden() const { return isRegionHidden(RootViewRegion::activityBar); }
  bool isSidebarHidden() const { return isRegionHidden(RootViewRegion::sidebar); }
  bool isRailHidden() const { return isRegionHidden(RootViewRegion::rail); }
  bool isContentHeaderHidden() const { return isRegionHidden(RootViewRegion::contentHeader); }
  bool isContentHidden() const { return isRegionHidden(RootViewRegion::content); }
  bool isContentFooterHidden() const { return isRegionHidden(RootViewRegion::contentFooter); }
  bool isStatusBarHidden() const { return isRegionHidden(RootViewRegion::statusBar); }
  void setToolbarHidden(bool hidden) { setRegionHidden(hidden, RootViewRegion::toolbar); }
  void setActivityBarHidden(bool hidden) { setRegionHidden(hidden, RootViewRegion::activityBar); }
  void setSidebarHidden(bool hidden) { setRegionHidden(hidden, RootViewRegion::sidebar); }
  void setRailHidden(bool hidden) { setRegionHidden(hidden, RootViewRegion::rail); }
  void setStatusBarHidden(bool hidden) { setRegionHidden(hidden, RootViewRegion::statusBar); }
  bool isContentViewVisible() const { return !isContentViewHidden(); }
  void setContentViewVisible(bool visible) { setContentViewHidden(!visible); }
  void showContentView() { setContentViewHidden(false); }
  void hideContentView() { setContentViewHidden(true); }
  void toggleContentView() { setContentViewHidden(!isContentViewHidden()); }
  void removeOverlays(const std::vector<std::string>& ids) {
    removeOverlays(std::set<std::string>(ids.begin(), ids.end()));
  }
};

}  // namespace kivo::provider_root_view
