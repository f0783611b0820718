/*
 * Connects bridge views inside a window's view graph to the window itself. HostWindowBridgeHost
 * recognises a bridge by its kind string, casts the coordinator to the matching window-side object
 * and forwards the window on make, new values on update and a null window on dismantle. Those
 * objects then adjust minimum size, titlebar chrome, title or theme appearance, and hold the
 * window weakly, so each of their steps first checks that it still exists.
 */
#include "KivoDesktopShell/HostWindowBridges.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KivoUI/Foundation/ThemeWindowAppearanceHooks.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::kivo_desktop {

using kivo_factory::Size;

namespace {

bool finite(Size size) { return std::isfinite(size.width) && std::isfinite(size.height); }

// What the title guard keeps between its steps: the window it was given.
struct TitleGuardState {
  // Weak, so that a title update still waiting for its turn cannot prolong the window's life.
  std::weak_ptr<HostWindow> window;
};

}  // namespace

// For example, with a content height of 600, a layout height of 548 and a minimum of 640 by 400,
// the overlap is 52 and the content minimum becomes 640 by 452.
void applyMinimumContentSize(Size minimumSize, HostWindow& window) {
  if (!finite(minimumSize)) return;
  const HostRect content = window.contentRectForFrameRect(window.frame());
  double overlap = content.height - window.contentLayoutRect().height;
  if (!(overlap > 0)) overlap = 0;  // negative or not a number
  const double minimumHeight = minimumSize.height + overlap;
  window.setContentMinSize({minimumSize.width, minimumHeight});
  window.setMinSize(window.frameRectForContentRect({0, 0, minimumSize.width, minimumHeight}).size());
  // Each dimension grows on its own and neither shrinks: with a minimum of 640 by 452, content of
  // 500 by 700 becomes 640 by 700.
  if (content.width < minimumSize.width || content.height < minimumHeight)
    window.setContentSize({std::max(content.width, minimumSize.width), std::max(content.height, minimumHeight)});
}

// Observing comes first because the apply step takes its window from observedWindow_.
void HostMinimumSizeView::moveToWindow(const std::shared_ptr<HostWindow>& window) {
  observeWindow(window);
  applyMinimumSizeIfPossible();
}

void HostMinimumSizeView::observeWindow(const std::shared_ptr<HostWindow>& window) {
  const auto current = observedWindow_.lock();
  // A destroyed window locks to null just like no window at all. hasWindow_ tells the two apart,
  // so a null arriving after the window died still gets through to drop the old resize handle.
  if (current == window && hasWindow_ == (window != nullptr)) return;
  if (resizeObserver_) resizeObserver_->cancel();
  resizeObserver_.reset();
  observedWindow_ = window;
  hasWindow_ = window != nullptr;
  if (!window) return;
  // weak_from_this() gives an empty pointer unless a shared_ptr owns this view, and the resize
  // callback would then do nothing.
  std::weak_ptr<HostMinimumSizeView> weak = weak_from_this();
  resizeObserver_ = window->observeResize([weak] {
    if (const auto self = weak.lock()) self->applyMinimumSizeIfPossible();
  });
}

HostMinimumSizeView::~HostMinimumSizeView() {
  if (resizeObserver_) resizeObserver_->cancel();
}

void HostMinimumSizeView::applyMinimumSizeIfPossible() {
  // Setting the content size below can resize the window and so call the resize observer, which
  // leads back here; the flag ends that loop.
  if (isApplyingMinimumSize_) return;
  const auto window = observedWindow_.lock();
  if (!window || !finite(minimumSize_)) return;
  isApplyingMinimumSize_ = true;
  applyMinimumContentSize(minimumSize_, *window);
  isApplyingMinimumSize_ = false;
}

void HostToolbarPlacementHostView::setTitleForAccessibility(std::optional<std::string> title) {
  if (title == titleForAccessibility_) return;
  titleForAccessibility_ = std::move(title);
  applyWindowChrome();
}

// A null window makes the chrome step return at once, so the window being left keeps the chrome it
// was given.
void HostToolbarPlacementHostView::moveToWindow(const std::shared_ptr<HostWindow>& window) {
  window_ = window;
  applyWindowChrome();
}

void HostToolbarPlacementHostView::applyWindowChrome() {
  const auto window = window_.lock();
  if (!window) return;
  // This check covers only the visible titlebar; the accessibility title further down is applied
  // to either sort of window.
  if (window->supportsTransparentTitlebar()) {
    if (!window->isTitleVisible()) window->setTitleVisible(true);
    if (!window->titlebarAppearsTransparent()) window->setTitlebarAppearsTransparent(true);
    if (window->hasTitlebarSeparator()) window->setHasTitlebarSeparator(false);
    if (!window->title().empty()) window->setTitle("");
  }
  // Without a title the window's accessibility title is left as it stands, so changing the value
  // to none does not clear one set earlier.
  if (titleForAccessibility_ && window->accessibilityTitle() != titleForAccessibility_)
    window->setAccessibilityTitle(*titleForAccessibility_);
}

void applyWindowTitle(HostWindow& window, const std::string& title) {
  if (window.title() != title) window.setTitle(title);
}

ui_core::AnyView HostMinimumSizeBridge::view(Size minimumSize) {
  return ui_core::HostedView(std::make_shared<HostMinimumSizeBridge>(minimumSize));
}
ui_core::AnyView HostToolbarPlacementBridge::view(std::optional<std::string> accessibilityTitle) {
  return ui_core::HostedView(std::make_shared<HostToolbarPlacementBridge>(std::move(accessibilityTitle)));
}
ui_core::AnyView HostWindowTitleGuard::view(std::string title) {
  return ui_core::HostedView(std::make_shared<HostWindowTitleGuard>(std::move(title)));
}
// The state starts without a window; the host's make fills it in.
std::shared_ptr<void> HostWindowTitleGuard::makeCoordinator() const { return std::make_shared<TitleGuardState>(); }

void HostWindowBridgeHost::make(ui_core::NodeID, const ui_core::NativeViewDescription& description,
                                const std::shared_ptr<void>& coordinator) {
  const auto window = window_.lock();
  const std::string kind = description.kind();
  // The casts from void are unchecked: the kind string is all that ties a coordinator to its type,
  // so each kind name must be unique and match what its makeCoordinator returns.
  if (kind == HostMinimumSizeBridge::kindName) {
    static_cast<HostMinimumSizeView*>(coordinator.get())->moveToWindow(window);
  } else if (kind == HostToolbarPlacementBridge::kindName) {
    auto& view = *static_cast<HostToolbarPlacementHostView*>(coordinator.get());
    // The title goes in before the window: a fresh view has no window yet, so this call only
    // stores the value and moveToWindow then applies the chrome once, complete.
    view.setTitleForAccessibility(static_cast<const HostToolbarPlacementBridge&>(description).accessibilityTitle);
    view.moveToWindow(window);
  } else if (kind == kivo_ui::ThemeWindowAppearanceBridgeDescription::kindName) {
    // Counts the theme bridges present in this window; dismantle takes each one off again, and
    // windowAppearanceDidChange relies on the balance.
    ++themeBridges_;
    // The cast gives null for a window that is not an AppWindow, and that null is passed on.
    static_cast<kivo_ui::ThemeWindowAppearanceHostView*>(coordinator.get())
        ->moveToWindow(std::dynamic_pointer_cast<kivo_ui::AppWindow>(window));
  } else if (kind == HostWindowTitleGuard::kindName) {
    const auto state = std::static_pointer_cast<TitleGuardState>(coordinator);
    state->window = window;
    // On the next turn, after whoever made the window has set its title.
    std::weak_ptr<TitleGuardState> weak = state;
    // The title is copied because the description is only borrowed for this call. If the bridge is
    // dismantled before the turn comes, its window reference is already empty and nothing is
    // written.
    platform::async::MainActor::post([weak, title = static_cast<const HostWindowTitleGuard&>(description).title] {
      if (const auto s = weak.lock())
        if (const auto w = s->window.lock()) applyWindowTitle(*w, title);
    });
  }
}

void HostWindowBridgeHost::update(ui_core::NodeID, const ui_core::NativeViewDescription& description,
                                  const std::shared_ptr<void>& coordinator) {
  const std::string kind = description.kind();
  if (kind == HostMinimumSizeBridge::kindName) {
    auto& view = *static_cast<HostMinimumSizeView*>(coordinator.get());
    // The setter only stores the size, so the apply call after it is what reaches the window.
    view.setMinimumSize(static_cast<const HostMinimumSizeBridge&>(description).minimumSize);
    view.applyMinimumSizeIfPossible();
  } else if (kind == HostToolbarPlacementBridge::kindName) {
    auto& view = *static_cast<HostToolbarPlacementHostView*>(coordinator.get());
    view.setTitleForAccessibility(static_cast<const HostToolbarPlacementBridge&>(description).accessibilityTitle);
    // The setter applies the chrome only for a changed title; this call restores it on every
    // update, even when something else altered the window in between.
    view.applyWindowChrome();
  } else if (kind == kivo_ui::ThemeWindowAppearanceBridgeDescription::kindName) {
    static_cast<kivo_ui::ThemeWindowAppearanceHostView*>(coordinator.get())->update();
  } else if (kind == HostWindowTitleGuard::kindName) {
    // Unlike in make, the title is written at once rather than on a later turn.
    if (const auto window = static_cast<TitleGuardState*>(coordinator.get())->window.lock())
      applyWindowTitle(*window, static_cast<const HostWindowTitleGuard&>(description).title);
  }
}

// Passing null makes the minimum-size view cancel its resize subscription and the others forget
// the window, even if a coordinator lives on for a while.
void HostWindowBridgeHost::dismantle(ui_core::NodeID, const ui_core::NativeViewDescription& description,
                                     const std::shared_ptr<void>& coordinator) {
  const std::string kind = description.kind();
  if (kind == HostMinimumSizeBridge::kindName) static_cast<HostMinimumSizeView*>(coordinator.get())->moveToWindow(nullptr);
  else if (kind == HostToolbarPlacementBridge::kindName)
    static_cast<HostToolbarPlacementHostView*>(coordinator.get())->moveToWindow(nullptr);
  else if (kind == kivo_ui::ThemeWindowAppearanceBridgeDescription::kindName) {
    --themeBridges_;
    static_cast<kivo_ui::ThemeWindowAppearanceHostView*>(coordinator.get())->moveToWindow(nullptr);
  }
  else if (kind == HostWindowTitleGuard::kindName) static_cast<TitleGuardState*>(coordinator.get())->window.reset();
}

void HostWindowBridgeHost::windowAppearanceDidChange() const {
  if (themeBridges_ > 0) kivo_ui::ThemeWindowAppearanceHostView::effectiveAppearanceDidChange();
}

}  // namespace kivo::kivo_desktop
