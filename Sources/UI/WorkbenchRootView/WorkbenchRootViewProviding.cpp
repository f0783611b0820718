/*
 * Keeps the workbench's regions and turns the rail's notifications into state of its own. Region
 * setters drop a call that would change nothing before it reaches the base class. The two bind
 * methods cancel their earlier observer, copy the rail's present state and then subscribe, so the
 * state is right before a first event arrives. Callbacks reach the provider through weak pointers:
 * a subscription does not keep it alive, and one that outlives it does nothing.
 */
#include "WorkbenchRootView/WorkbenchRootViewProviding.hpp"

#include <utility>
#include <variant>

#include "Platform/Async/MainActor.hpp"

namespace kivo::workbench_root_view {

namespace rail = provider_rail_view;
using provider_root_view::DefaultRootViewProviding;
using provider_root_view::RootViewEvent;

WorkbenchRootViewProviding::WorkbenchRootViewProviding(WorkbenchLayoutConfiguration layout, std::string loggerSubsystem)
    : layout_(std::move(layout)), logger_(std::move(loggerSubsystem), "WorkbenchRootView") {}

std::weak_ptr<WorkbenchRootViewProviding> WorkbenchRootViewProviding::weakSelf() {
  // A provider without a shared_ptr owner gives an empty pointer here, where shared_from_this()
  // would throw; the rail callbacks then simply return.
  return std::static_pointer_cast<WorkbenchRootViewProviding>(weak_from_this().lock());
}

void WorkbenchRootViewProviding::setActivityBarProvider(ActivityBarPointer provider) {
  // Passed on without a move, because the next line still asks the provider for its view.
  publish(activityBarProvider_, provider);
  setActivityBarView(provider ? provider->makeActivityBarView() : nullptr);
}

void WorkbenchRootViewProviding::refreshRailContentState() {
  auto bound = boundRailProvider_.lock();
  // Sections count here but not towards visibility: a rail with sections and no visible tabs has
  // content, yet bindRailVisibility() hides it.
  const bool value = bound && (bound->hasVisibleTabs() || bound->hasSections());
  if (value != hasRailContent_) publish(hasRailContent_, value);
}

bool WorkbenchRootViewProviding::hasMainContent() const {
  // A hidden header or content view therefore still leads the split view to the main content view,
  // which may then show nothing, and not to the welcome view.
  if (contentHeaderView() || contentView()) return true;
  if (contentFooterView() && !isContentFooterViewHidden_) return true;
  return trailingPane_ && trailingPane_->isVisible();
}

void WorkbenchRootViewProviding::setToolbarView(AnyView view) {
  if (isSameView(toolbarView(), view)) return;
  DefaultRootViewProviding::setToolbarView(std::move(view));
}

void WorkbenchRootViewProviding::setActivityBarView(AnyView view) {
  if (isSameView(activityBarView(), view)) return;
  DefaultRootViewProviding::setActivityBarView(std::move(view));
}

void WorkbenchRootViewProviding::setContentHeaderView(AnyView view) {
  if (isSameView(contentHeaderView(), view)) return;
  DefaultRootViewProviding::setContentHeaderView(std::move(view));
}

void WorkbenchRootViewProviding::setContentView(AnyView view) {
  if (isSameView(contentView(), view)) return;
  DefaultRootViewProviding::setContentView(std::move(view));
}

void WorkbenchRootViewProviding::setContentFooterView(AnyView view) {
  if (isSameView(contentFooterView(), view)) return;
  DefaultRootViewProviding::setContentFooterView(std::move(view));
}

void WorkbenchRootViewProviding::setRailView(AnyView view) {
  if (isSameView(railView(), view)) return;
  // The visibility event goes out before the base class stores the new view. Removal writes the
  // flag directly, because setRailViewVisible(false) would also overwrite the remembered value: a
  // rail that is visible, removed and added again comes back visible.
  if (view)
    setRailViewVisible(lastRailViewVisibility_);
  else if (isRailViewVisible_)
    publish(isRailViewVisible_, false);
  DefaultRootViewProviding::setRailView(std::move(view));
}

void WorkbenchRootViewProviding::setRailViewVisible(bool visible) {
  if (visible == isRailViewVisible_) return;
  publish(isRailViewVisible_, visible);
  lastRailViewVisibility_ = visible;
  emit(RootViewEvent::withFlag(RootViewEvent::Kind::railViewVisibilityChanged, visible));
}

void WorkbenchRootViewProviding::bindRailVisibility(const RailPointer& railService) {
  if (railVisibilityObserver_) railVisibilityObserver_->cancel();
  boundRailProvider_ = railService;
  refreshRailContentState();
  setRailViewVisible(railService->hasVisibleTabs());
  std::weak_ptr<WorkbenchRootViewProviding> weak = weakSelf();
  railVisibilityObserver_ = railService->observe([weak](const rail::RailViewProvidingEvent& event) {
    auto self = weak.lock();
    if (!self) return;
    if (const auto* change = std::get_if<rail::rail_event::VisibilityChanged>(&event)) {
      // Visibility comes from the event itself, whereas the content state is asked of the bound
      // rail again, since sections count there too.
      self->setRailViewVisible(change->hasVisibleTabs);
      self->refreshRailContentState();
    } else if (std::holds_alternative<rail::rail_event::TabsChanged>(event) ||
               std::holds_alternative<rail::rail_event::VisibleCategoriesChanged>(event) ||
               std::holds_alternative<rail::rail_event::VisibleTabIDChanged>(event) ||
               std::holds_alternative<rail::rail_event::DidAppear>(event)) {
      self->refreshRailContentState();
    }
  });
}

void WorkbenchRootViewProviding::bindRailWidth(const RailPointer& railService, std::function<void(double)> onResize) {
  if (railWidthObserver_) railWidthObserver_->cancel();
  railWidthResizeHandler_ = std::move(onResize);
  publish(railWidth_, railService->railWidth());
  std::weak_ptr<WorkbenchRootViewProviding> weak = weakSelf();
  railWidthObserver_ = railService->observe([weak](const rail::RailViewProvidingEvent& event) {
    const auto* change = std::get_if<rail::rail_event::WidthChanged>(&event);
    if (!change) return;
    // Applied one main-actor turn later, never inside the rail's own notification.
    platform::async::MainActor::post([weak, width = change->width] {
      // Locked a second time, since the provider may have gone between the post and this turn; the
      // width was copied, so it does not depend on the event.
      auto self = weak.lock();
      if (!self) return;
      self->publish(self->railWidth_, width);
      self->emit(RootViewEvent::railWidthChanged(width));
    });
  });
}

void WorkbenchRootViewProviding::setTrailingPane(std::shared_ptr<provider_root_view::RootViewPane> pane) {
  // Panes are compared by identity, so another pane object with equal contents still replaces this
  // one.
  if (trailingPane_ == pane) return;
  publish(trailingPane_, std::move(pane));
  emit(RootViewEvent::of(RootViewEvent::Kind::trailingPaneChanged));
}

ui_core::AnyView WorkbenchRootViewProviding::makeComposedContentView() {
  // Needs a shared_ptr owner, otherwise shared_from_this() throws; the view then shares ownership
  // of the provider.
  auto self = std::static_pointer_cast<WorkbenchRootViewProviding>(shared_from_this());
  return ui_core::AnyView(WorkbenchOverlayHostView{std::move(self), 0});
}

}  // namespace kivo::workbench_root_view
