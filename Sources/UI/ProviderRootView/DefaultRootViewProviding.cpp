#include "ProviderRootView/DefaultRootViewProviding.hpp"

#include <algorithm>
#include <utility>

#include "KivoUICore/EmptyView.hpp"

namespace kivo::provider_root_view {

namespace rail = provider_rail_view;
using Kind = RootViewEvent::Kind;

DefaultRootViewProviding::DefaultRootViewProviding() = default;

ui_core::AnyView DefaultRootViewProviding::view(RootViewRegion region) const {
  auto found = views_.find(region);
  return found == views_.end() ? nullptr : found->second;
}

void DefaultRootViewProviding::storeView(RootViewRegion region, AnyView view) {
  announceWillChange();
  if (view)
    views_[region] = std::move(view);
  else
    views_.erase(region);
}

void DefaultRootViewProviding::setView(AnyView view, RootViewRegion region) {
  storeView(region, std::move(view));
  emit(RootViewEvent::viewChanged(region));
}

void DefaultRootViewProviding::setRegionHidden(bool hidden, RootViewRegion region) {
  announceWillChange();
  if (hidden)
    hiddenRegions_.insert(region);
  else
    hiddenRegions_.erase(region);
  emit(RootViewEvent::regionVisibilityChanged(region, hidden));
}

void DefaultRootViewProviding::registerOverlays(std::vector<RootOverlayItem> items) {
  auto updated = overlays_;
  for (auto& item : items) {
    auto present = std::find_if(updated.begin(), updated.end(),
                                [&](const RootOverlayItem& overlay) { return overlay.id == item.id; });
    if (present != updated.end())
      *present = std::move(item);
    else
      updated.push_back(std::move(item));
  }
  std::sort(updated.begin(), updated.end(), [](const RootOverlayItem& a, const RootOverlayItem& b) {
    return a.order != b.order ? a.order < b.order : a.id < b.id;
  });
  publish(overlays_, std::move(updated));
  emit(RootViewEvent::of(Kind::overlaysChanged));
}

void DefaultRootViewProviding::removeOverlays(const std::set<std::string>& ids) {
  auto remaining = overlays_;
  std::erase_if(remaining, [&](const RootOverlayItem& overlay) { return ids.contains(overlay.id); });
  publish(overlays_, std::move(remaining));
  emit(RootViewEvent::of(Kind::overlaysChanged));
}

std::shared_ptr<RootViewObserverHandle> DefaultRootViewProviding::observe(
    std::function<void(const RootViewEvent&)> callback) {
  return observers_.add(std::move(callback));
}

void DefaultRootViewProviding::emit(const RootViewEvent& event) { observers_.notify(event); }

void DefaultRootViewProviding::setToolbarView(AnyView view) {
  storeView(RootViewRegion::toolbar, std::move(view));
  emit(RootViewEvent::of(Kind::toolbarViewChanged));
}

void DefaultRootViewProviding::setActivityBarView(AnyView view) {
  storeView(RootViewRegion::activityBar, std::move(view));
  emit(RootViewEvent::of(Kind::activityBarViewChanged));
}

void DefaultRootViewProviding::setRailView(AnyView view) {
  const bool present = views_.contains(RootViewRegion::rail);
  if (present == static_cast<bool>(view)) return;
  storeView(RootViewRegion::rail, std::move(view));
  emit(RootViewEvent::of(Kind::railViewChanged));
}

void DefaultRootViewProviding::setContentHeaderView(AnyView view) {
  storeView(RootViewRegion::contentHeader, std::move(view));
  emit(RootViewEvent::of(Kind::contentHeaderViewChanged));
}

void DefaultRootViewProviding::setContentView(AnyView view) {
  storeView(RootViewRegion::content, std::move(view));
  emit(RootViewEvent::of(Kind::contentViewChanged));
}

void DefaultRootViewProviding::setContentFooterView(AnyView view) {
  storeView(RootViewRegion::contentFooter, std::move(view));
  emit(RootViewEvent::of(Kind::contentFooterViewChanged));
}

void DefaultRootViewProviding::setFlag(bool& field, bool value, RootViewEvent::Kind kind) {
  if (field == value) return;
  publish(field, value);
  emit(RootViewEvent::withFlag(kind, value));
}

void DefaultRootViewProviding::setRailViewVisible(bool visible) {
  setFlag(isRailViewVisible_, visible, Kind::railViewVisibilityChanged);
}

void DefaultRootViewProviding::setContentHeaderViewHidden(bool hidden) {
  setFlag(isContentHeaderViewHidden_, hidden, Kind::contentHeaderVisibilityChanged);
}

void DefaultRootViewProviding::setContentViewHidden(bool hidden) {
  setFlag(isContentViewHidden_, hidden, Kind::contentViewVisibilityChanged);
}

void DefaultRootViewProviding::setContentFooterViewHidden(bool hidden) {
  setFlag(isContentFooterViewHidden_, hidden, Kind::contentFooterVisibilityChanged);
}

void DefaultRootViewProviding::bindRailVisibility(const RailPointer& railService) {
  if (railVisibilityObserver_) railVisibilityObserver_->cancel();
  setRailViewVisible(railService->hasVisibleTabs());
  std::weak_ptr<DefaultRootViewProviding> weak = weak_from_this();
  railVisibilityObserver_ = railService->observe([weak](const rail::RailViewProvidingEvent& event) {
    const auto* change = std::get_if<rail::rail_event::VisibilityChanged>(&event);
    if (!change) return;
    if (auto self = weak.lock()) self->setRailViewVisible(change->hasVisibleTabs);
  });
}

void DefaultRootViewProviding::bindRailWidth(const RailPointer& railService, std::function<void(double)> onResize) {
  if (railWidthObserver_) railWidthObserver_->cancel();
  railWidthResizeHandler_ = std::move(onResize);
  publish(railWidth_, railService->railWidth());
  emit(RootViewEvent::railWidthChanged(railWidth_));
  std::weak_ptr<DefaultRootViewProviding> weak = weak_from_this();
  railWidthObserver_ = railService->observe([weak](const rail::RailViewProvidingEvent& event) {
    const auto* change = std::get_if<rail::rail_event::WidthChanged>(&event);
    if (!change) return;
    auto self = weak.lock();
    if (!self) return;
    self->publish(self->railWidth_, change->width);
    self->emit(RootViewEvent::railWidthChanged(change->width));
  });
}

void DefaultRootViewProviding::resizeRail(double width) {
  if (railWidthResizeHandler_) railWidthResizeHandler_(width);
}

void DefaultRootViewProviding::setTrailingPane(std::shared_ptr<RootViewPane> pane) {
  publish(trailingPane_, std::move(pane));
  emit(RootViewEvent::of(Kind::trailingPaneChanged));
}

ui_core::AnyView DefaultRootViewProviding::makeComposedContentView() {
  auto composed = view(RootViewRegion::content);
  if (!composed) composed = ui_core::makeEmptyView();
  const auto wrappers = overlays_;
  for (const auto& overlay : wrappers) composed = overlay.wrap(composed);
  return composed;
}

void DefaultRootViewProviding::applyFooterHeight(const ContentFooterHeight& height) {
  if (height == contentFooterHeight_) return;
  publish(contentFooterHeight_, height);
  emit(RootViewEvent::contentFooterHeightChanged(height));
}

void DefaultRootViewProviding::bindContentFooterHeight(const std::string& ownerID,
                                                       std::shared_ptr<ContentFooterHeightStoring> store,
                                                       ContentFooterHeight defaultHeight) {
  if (ownerID.empty()) return;
  footerHeightOwnerID_ = ownerID;
  footerHeightStore_ = std::move(store);
  const double ideal = ui_core::restoredLength(footerHeightStore_.get(), ownerID, defaultHeight.idealHeight(),
                                               [&](double value) { return defaultHeight.clamped(value); });
  applyFooterHeight(defaultHeight.withIdealHeight(ideal));
}

void DefaultRootViewProviding::unbindContentFooterHeight(const std::string& ownerID) {
  if (!footerHeightOwnerID_ || *footerHeightOwnerID_ != ownerID) return;
  footerHeightOwnerID_.reset();
  footerHeightStore_.reset();
  applyFooterHeight(ContentFooterHeight::defaultHeight());
}

void DefaultRootViewProviding::setContentFooterHeight(double height) {
  if (!footerHeightOwnerID_) return;
  const double limited = contentFooterHeight_.clamped(height);
  if (footerHeightStore_) footerHeightStore_->setValue(limited, *footerHeightOwnerID_);
  applyFooterHeight(contentFooterHeight_.withIdealHeight(limited));
}

}  // namespace kivo::provider_root_view
