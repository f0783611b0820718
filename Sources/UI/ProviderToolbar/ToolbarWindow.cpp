/*
 * Keeps a toolbar's copy of its window's state current and lets the free area of the bar move and
 * maximise the window. Each render of the drag region passes the environment's window to attach(),
 * which subscribes to a new window and schedules a refresh when the live look differs from the
 * stored one. The refresh is posted to the main actor and publishes there, so rendering itself
 * never publishes. The callbacks hold window and state weakly and do nothing once these are gone.
 */
#include "ProviderToolbar/ToolbarWindow.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::provider_toolbar {

using namespace ui_core;

ToolbarWindowState::Look ToolbarWindowState::currentLook() const {
  const auto window = window_.lock();
  if (!window) return {};
  return {window->isFullScreen(), window->hasLeadingWindowButtons()};
}

ToolbarWindowState::~ToolbarWindowState() {
  if (stateObservation_) stateObservation_->cancel();
}

void ToolbarWindowState::attach(const std::shared_ptr<WindowChrome>& window) {
  // Rendering calls this again and again, so the same window must not be subscribed twice. No
  // window before and none now also compare equal and end here.
  if (window_.lock() == window) {
    scheduleRefresh();
    return;
  }
  // The old subscription is cancelled before the new window is stored, and with no new window it
  // stays empty.
  if (auto previous = std::exchange(stateObservation_, nullptr)) previous->cancel();
  window_ = window;
  scheduleRefresh();
  if (!window) return;
  stateObservation_ = window->observeState([weak = weak_from_this()] {
    if (const auto state = weak.lock()) state->scheduleRefresh();
  });
}

void ToolbarWindowState::scheduleRefresh() {
  if (currentLook() == look_ || refreshScheduled_) return;
  refreshScheduled_ = true;
  platform::async::MainActor::post([weak = weak_from_this()] {
    if (const auto state = weak.lock()) state->applyRefresh();
  });
}

void ToolbarWindowState::applyRefresh() {
  // Cleared before publishing, so that a change arriving while observers are being told can
  // schedule another refresh.
  refreshScheduled_ = false;
  // The look is read now, not carried over from scheduling: a window that entered and left full
  // screen before this turn publishes nothing.
  const Look now = currentLook();
  if (now == look_) return;
  publish(look_, now);
}

namespace {

// Two clicks this close together are a double click.
constexpr auto doubleClickInterval = std::chrono::milliseconds(400);

// Kept in the view's state so that a click or a drag under way survives a new render.
struct DragRegionClicks {
  std::chrono::steady_clock::time_point lastClick{};
  bool hasClicked = false;
  std::optional<Point> dragStart;  // of the drag under way
};

}  // namespace

AnyView WindowDragRegion::body(ViewContext& context) const {
  const auto window = context.environment().get<WindowChromeKey>();
  if (windowState) windowState->attach(window);
  const auto clicks = context.state(std::make_shared<DragRegionClicks>()).get();
  std::weak_ptr<WindowChrome> weak = window;
  DragGesture drag{.minimumDistance = 3};
  // A window manager that takes the move over keeps the release from the views, so a drag that
  // starts elsewhere than the last one is a new one too.
  drag.onChanged = [weak, clicks](const DragValue& value) {
    const bool began = !clicks->dragStart || *clicks->dragStart != value.startLocation;
    clicks->dragStart = value.startLocation;
    if (const auto target = weak.lock()) target->moveWithPointer(began, value.translation());
  };
  drag.onEnded = [clicks](const DragValue&) { clicks->dragStart.reset(); };
  return Rectangle(clearColor)
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})
      .contentShape(ShapeOutline::rectangle())
      .gesture(std::move(drag))
      .onTapGesture([weak, clicks] {
        const auto now = std::chrono::steady_clock::now();
        if (clicks->hasClicked && now - clicks->lastClick <= doubleClickInterval) {
          // The pair is used up, so a third quick click starts a new one: clicks at 0, 300 and 500
          // ms toggle once, at 300.
          clicks->hasClicked = false;
          if (const auto target = weak.lock()) target->toggleMaximized();
          return;
        }
        clicks->hasClicked = true;
        clicks->lastClick = now;
      })
      .accessibilityIdentifier("toolbar.windowDragRegion")
      .accessibilityHidden();
}

}  // namespace kivo::provider_toolbar
