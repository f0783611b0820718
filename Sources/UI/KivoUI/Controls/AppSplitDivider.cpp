/*
 * Attaches hover feedback, an initial position and resize reports to the divider of a split view
 * that encloses the content. The modifier at the end puts a hosted view behind the content; that
 * view searches the enclosing split views, retrying for a while, and then tracks the pointer over
 * the divider. Hover goes back to the modifier's state, which changes the strip it draws, and the
 * pane size goes to onResize after a drag by the user. The description creates the view, hands it
 * its surroundings, updates it and dismantles it; deferred jobs run on the main actor and hold the
 * view weakly.
 */
#include "KivoUI/Controls/AppSplitDivider.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

// NaN fails the first comparison and infinity the second.
bool positiveFinite(double value) { return value > 0 && std::isfinite(value); }

// A vertical split view has its panes side by side, so it serves the leading and trailing edges;
// the bottom edge needs one with stacked panes.
bool fits(AppSplitDividerEdge edge, const SplitViewHost& splitView) {
  return splitView.isVertical() == (edge != AppSplitDividerEdge::bottom);
}

}  // namespace

AppSplitDividerHoverCoordinatorView::AppSplitDividerHoverCoordinatorView(AppSplitDividerEdge edge,
                                                                         std::optional<double> initialPosition,
                                                                         std::optional<double> initialTrailingSize,
                                                                         AppSplitDividerResizeTarget resizeTarget,
                                                                         std::function<void(double)> onResize)
    : edge(edge),
      initialPosition(initialPosition),
      initialTrailingSize(initialTrailingSize),
      resizeTarget(resizeTarget),
      onResize(std::move(onResize)) {}

AppSplitDividerHoverCoordinatorView::~AppSplitDividerHoverCoordinatorView() {
  // What the view installed on the split view goes with it.
  if (resizeCompletionWorkItem_) resizeCompletionWorkItem_->cancel();
  // The split view is held weakly and may already be gone, in which case there is nothing to
  // remove the area from.
  if (auto splitView = splitView_.lock(); splitView && trackingArea_) splitView->removeTrackingArea(*trackingArea_);
}

// Jobs do nothing once the view is destroyed. The view must be owned by a shared_ptr, otherwise
// the weak pointer is empty and no job ever runs. Without a delay the result is null, so such a
// job cannot be cancelled.
std::shared_ptr<platform::async::TimerToken> AppSplitDividerHoverCoordinatorView::later(
    std::function<void(AppSplitDividerHoverCoordinatorView&)> job, std::optional<double> delay) {
  auto run = [weak = weak_from_this(), job = std::move(job)] {
    if (auto self = weak.lock()) job(*self);
  };
  const auto executor = platform::async::MainActor::executor();
  if (!delay) {
    executor->post(std::move(run));
    return nullptr;
  }
  return executor->postAfter(std::chrono::duration_cast<platform::async::Duration>(std::chrono::duration<double>(*delay)),
                             std::move(run));
}

void AppSplitDividerHoverCoordinatorView::viewDidMoveToWindow(bool hasWindow) {
  if (hasWindow) {
    // Entering a window gives the search a full new set of retries, even if an earlier one had
    // used them up.
    attachAttemptCount_ = 0;
    isScheduledForRetry_ = false;
    attachToSplitView();
  } else {
    // Stays attached; the hover callback comes back with the next update.
    onHoverChanged = nullptr;
    isScheduledForRetry_ = false;
  }
}

// The weak pointer also fails when the split view has been destroyed, so an update then looks for
// a new one.
void AppSplitDividerHoverCoordinatorView::update() {
  if (splitView_.lock()) applyInitialPositionIfNeeded();
  else attachToSplitView();
}

// Divider i lies between panes i and i + 1. With three panes, pane 1 gives divider 0 for its
// leading edge and 1 for its trailing or bottom edge. The leading edge of pane 0 and the far edge
// of pane 2 have no divider and give none.
std::optional<std::size_t> AppSplitDividerHoverCoordinatorView::dividerIndexIn(const SplitViewHost& splitView,
                                                                               std::optional<std::size_t> paneIndex) const {
  if (!paneIndex || *paneIndex >= splitView.paneCount()) return std::nullopt;
  const std::size_t i = *paneIndex;
  if (edge == AppSplitDividerEdge::leading) {
    if (i == 0) return std::nullopt;
    return i - 1;
  }
  if (i + 1 >= splitView.paneCount()) return std::nullopt;
  return i;
}

void AppSplitDividerHoverCoordinatorView::attachToSplitView() {
  // Without a window no retry is scheduled; viewDidMoveToWindow starts the search again.
  if (!surroundings || !surroundings->hasWindow()) {
    isScheduledForRetry_ = false;
    return;
  }
  for (const auto& enclosing : surroundings->enclosingSplitViews()) {
    // Split views of the other orientation are passed over; the first that fits decides.
    if (!enclosing.splitView || !fits(edge, *enclosing.splitView)) continue;
    const auto index = dividerIndexIn(*enclosing.splitView, enclosing.paneIndex);
    // A fitting split view with no divider at this edge ends the search rather than passing it to
    // one further out, and leads to a retry, since panes may still be added.
    if (!index) break;
    // Already attached to this very divider: leaving early keeps the hover, the measured thickness
    // and the record of the applied position.
    if (splitView_.lock() == enclosing.splitView && dividerIndex_ == index) return;
    attachAttemptCount_ = 0;
    isScheduledForRetry_ = false;
    // Must come before the two assignments below: it needs the old split view to remove the
    // tracking area, and it clears both fields.
    detachFromSplitView();
    splitView_ = enclosing.splitView;
    dividerIndex_ = index;
    resizeObserver_ = enclosing.splitView->observeResize([weak = weak_from_this()] {
      // Handed on to the main actor, as the notification arrives on the main queue.
      platform::async::MainActor::post([weak] {
        if (auto self = weak.lock()) self->handleSplitViewResize();
      });
    });
    installTrackingArea();
    enclosing.splitView->hideNonPaneSubviews();
    // Deferred to a later turn of the main actor. Detaching has cleared the applied position, so
    // the initial one is set again for the new split view.
    later([](auto& self) { self.applyInitialPositionIfNeeded(); });
    return;
  }
  scheduleAttachRetry();
}

// Allows eight retries with doubling delays, 4 ms, 8 ms and so on up to 512 ms, about one second
// in all. The flag keeps a second retry from being queued beside a waiting one.
void AppSplitDividerHoverCoordinatorView::scheduleAttachRetry() {
  if (attachAttemptCount_ > 7 || isScheduledForRetry_) return;
  const int n = attachAttemptCount_++;
  isScheduledForRetry_ = true;
  later(
      [](auto& self) {
        // Cleared before the attempt, because a failed attempt schedules the next retry and would
        // be turned away while the flag is set.
        self.isScheduledForRetry_ = false;
        self.attachToSplitView();
      },
      0.004 * double(1 << n));
}

void AppSplitDividerHoverCoordinatorView::applyInitialPositionIfNeeded() {
  const auto splitView = splitView_.lock();
  if (!splitView || !dividerIndex_) return;
  const Rect bounds = splitView->bounds();
  double target = 0;
  // For stacked panes a usable trailing size takes precedence over initialPosition. With a height
  // of 600, a trailing size of 200 and a divider of 1 the target is 399.
  if (initialTrailingSize && !splitView->isVertical() && positiveFinite(*initialTrailingSize)) {
    if (!(bounds.height > 0)) return;
    target = bounds.height - *initialTrailingSize - splitView->dividerThickness();
    if (!(target > 0)) return;
  } else {
    if (!initialPosition || !positiveFinite(*initialPosition)) return;
    target = *initialPosition;
  }
  // Updates come repeatedly with the same numbers; skipping a target within half a point of the
  // last one applied keeps them from undoing a drag by the user. A trailing size gives a new
  // target when the height changes, and that one is applied.
  if (appliedInitialPosition_ && std::abs(*appliedInitialPosition_ - target) < 0.5) return;
  const bool vertical = splitView->isVertical();
  // A split view not laid out yet records nothing: the next update tries again.
  if (!((vertical ? bounds.width : bounds.height) > 0)) return;
  appliedInitialPosition_ = target;
  // The target counts from the start of the split view, so the origin of its bounds is added.
  splitView->setPosition(target + (vertical ? bounds.minX() : bounds.minY()), *dividerIndex_);
  // The divider has moved, so the tracked rectangle is computed again afterwards.
  later([](auto& self) { self.installTrackingArea(); });
}

// Finds the strip in which the pointer counts as being over the divider. It starts from the gap
// after pane `index` and widens it to what hit testing shows. measuredThickness is both input and
// output: it never shrinks from call to call, until detaching clears it.
std::optional<Rect> AppSplitDividerHoverCoordinatorView::trackingRect(const SplitViewHost& splitView, std::size_t index,
                                                                      std::optional<double>& measuredThickness) {
  if (index >= splitView.paneCount()) return std::nullopt;
  const bool vertical = splitView.isVertical();
  const Rect bounds = splitView.bounds(), pane = splitView.paneFrame(index);
  const double thickness = splitView.dividerThickness();
  const Rect divider = vertical ? Rect{pane.maxX(), bounds.minY(), thickness, bounds.height}
                                : Rect{bounds.minX(), pane.maxY(), bounds.width, thickness};
  const double c = vertical ? divider.midX() : divider.midY();
  // Samples are taken along a line across the divider at the middle of its length.
  const double m = vertical ? bounds.midY() : bounds.midX();
  const double t = vertical ? divider.width : divider.height;
  measuredThickness = std::max(t, measuredThickness.value_or(0));

  // Where the split view itself, not a pane, takes the pointer.
  std::vector<double> samples;
  // Probes 49 points, from 12 before the centre to 12 after it in steps of 0.5.
  for (int step = -24; step <= 24; ++step) {
    const double o = c + step * 0.5;
    const Point p = vertical ? Point{o, m} : Point{m, o};
    if (!bounds.contains(p)) continue;
    if (splitView.hitTest(p) != SplitViewHost::Hit::splitView) continue;
    samples.push_back(o);
  }
  double thicknessShown = *measuredThickness;
  if (!samples.empty()) {
    // Runs of samples at most 0.75 apart; the earliest run nearest to the divider's centre wins.
    double bestFirst = samples[0], bestLast = samples[0], bestDistance = infinity;
    std::size_t runStart = 0;
    // Runs one step past the last sample so that the final run is closed and compared too.
    for (std::size_t i = 1; i <= samples.size(); ++i) {
      if (i < samples.size() && samples[i] - samples[i - 1] <= 0.75) continue;
      const double first = samples[runStart], last = samples[i - 1];
      const double distance = std::abs((first + last) / 2 - c);
      // The strict comparison keeps the earlier of two runs that are equally near.
      if (distance < bestDistance) {
        bestDistance = distance;
        bestFirst = first;
        bestLast = last;
      }
      runStart = i;
    }
    // Half a step is added at each end for the width a sample stands for: hits from c - 2 to c + 2
    // give 4 + 0.5 = 4.5. The result is centred on the divider, even if the run is not.
    measuredThickness = std::max(*measuredThickness, bestLast - bestFirst + 0.5);
    thicknessShown = *measuredThickness;
  }
  return vertical ? Rect{c - thicknessShown / 2, bounds.minY(), thicknessShown, bounds.height}
                  : Rect{bounds.minX(), c - thicknessShown / 2, bounds.width, thicknessShown};
}

void AppSplitDividerHoverCoordinatorView::installTrackingArea() {
  const auto splitView = splitView_.lock();
  if (!splitView || !dividerIndex_) return;
  // Computed before the old area is removed, so if there is no such pane the existing area stays
  // in place.
  const auto rect = trackingRect(*splitView, *dividerIndex_, measuredTrackingThickness_);
  if (!rect) return;
  if (trackingArea_) splitView->removeTrackingArea(*trackingArea_);
  trackingArea_ = splitView->addTrackingArea(*rect, weak_from_this());
  trackedRect_ = rect;
  // The new rectangle may have moved under a resting pointer or away from it, so the hover is
  // taken from the mouse location at once.
  refreshHoverFromMouse();
}

void AppSplitDividerHoverCoordinatorView::refreshHoverFromMouse() {
  const auto splitView = splitView_.lock();
  if (!splitView) return;
  const auto mouse = splitView->mouseLocation();
  if (!mouse) return;  // no window
  // Without a divider or a tracked rectangle nothing can be hovered, so a hover still on record is
  // ended.
  if (!dividerIndex_ || !trackedRect_) {
    if (isOverNativeDivider_) {
      isOverNativeDivider_ = false;
      if (onHoverChanged) onHoverChanged(false);
    }
    return;
  }
  setOverNativeDivider(trackedRect_->contains(*mouse));
}

void AppSplitDividerHoverCoordinatorView::setOverNativeDivider(bool over) {
  // The callback runs on a change alone, but the cursor below is set again on every call with the
  // pointer over the divider, so each mouse move renews it.
  if (over != isOverNativeDivider_) {
    isOverNativeDivider_ = over;
    if (onHoverChanged) onHoverChanged(over);
  }
  if (!over) return;
  if (const auto splitView = splitView_.lock())
    splitView->setCursor(splitView->isVertical() ? Cursor::resizeLeftRight : Cursor::resizeUpDown);
}

void AppSplitDividerHoverCoordinatorView::mouseEntered() { setOverNativeDivider(true); }
void AppSplitDividerHoverCoordinatorView::mouseMoved() { setOverNativeDivider(true); }
void AppSplitDividerHoverCoordinatorView::cursorUpdate() { setOverNativeDivider(true); }
void AppSplitDividerHoverCoordinatorView::mouseExited() {
  if (!isOverNativeDivider_) return;
  isOverNativeDivider_ = false;
  if (onHoverChanged) onHoverChanged(false);
}

void AppSplitDividerHoverCoordinatorView::handleSplitViewResize() {
  // Only a drag by the user counts: resizes by code (this view's own initial position included) or
  // by the window happen with the button up.
  if (!surroundings || !surroundings->isPrimaryButtonDown()) return;
  isResizeGestureActive_ = true;
  hasPendingResize_ = true;
  scheduleResizeCompletionCheck();
}

void AppSplitDividerHoverCoordinatorView::scheduleResizeCompletionCheck() {
  // Resize notifications can come in quick succession during a drag; one waiting check serves them
  // all.
  if (resizeCompletionWorkItem_) return;
  resizeCompletionWorkItem_ = later([](auto& self) { self.checkResizeCompletion(); }, 0.05);
}

void AppSplitDividerHoverCoordinatorView::checkResizeCompletion() {
  // The token has to be dropped first: while it is set, scheduleResizeCompletionCheck returns at
  // once and the polling would stop with the button still down. Checks repeat every 0.05 seconds
  // until it is released.
  resizeCompletionWorkItem_.reset();
  if (surroundings && surroundings->isPrimaryButtonDown()) scheduleResizeCompletionCheck();
  else finishResizeGesture();
}

void AppSplitDividerHoverCoordinatorView::finishResizeGesture() {
  if (isResizeGestureActive_ && hasPendingResize_) {
    isResizeGestureActive_ = false;
    hasPendingResize_ = false;
    // The flags are cleared before the job is queued, so a gesture is reported once. The pane size
    // is read when the job runs, after the tracking area has been renewed.
    later([](auto& self) {
      self.installTrackingArea();
      self.reportResize();
    });
  } else {
    isResizeGestureActive_ = false;
  }
}

void AppSplitDividerHoverCoordinatorView::reportResize() {
  const auto splitView = splitView_.lock();
  if (!splitView || !dividerIndex_) return;
  // The divider's index is also that of the pane before it: for divider 1 the leading target
  // reports pane 1 and the trailing target pane 2.
  const std::size_t pane = *dividerIndex_ + (resizeTarget == AppSplitDividerResizeTarget::trailing ? 1 : 0);
  if (pane >= splitView->paneCount()) return;
  const Rect frame = splitView->paneFrame(pane);
  const double size = splitView->isVertical() ? frame.width : frame.height;
  if (positiveFinite(size) && onResize) onResize(size);
}

// Returns the view to its unattached state, ready for another split view. The hover callback gets
// false even if nothing was hovered.
void AppSplitDividerHoverCoordinatorView::detachFromSplitView() {
  isScheduledForRetry_ = false;
  if (onHoverChanged) onHoverChanged(false);
  isOverNativeDivider_ = false;
  // Locked before splitView_ is reset below, as the tracking area can be removed only through the
  // split view that holds it.
  const auto splitView = splitView_.lock();
  if (trackingArea_ && splitView) splitView->removeTrackingArea(*trackingArea_);
  trackingArea_.reset();
  trackedRect_.reset();
  resizeObserver_.reset();
  if (resizeCompletionWorkItem_) resizeCompletionWorkItem_->cancel();
  resizeCompletionWorkItem_.reset();
  isResizeGestureActive_ = false;
  hasPendingResize_ = false;
  dividerIndex_.reset();
  splitView_.reset();
  // Clearing these two makes the next split view start with its own thickness and receive the
  // initial position anew.
  measuredTrackingThickness_.reset();
  appliedInitialPosition_.reset();
}

std::shared_ptr<void> SplitDividerHostedDescription::makeCoordinator() const {
  // Shared ownership is what makes weak_from_this work in the view's deferred jobs and observers.
  return std::make_shared<AppSplitDividerHoverCoordinatorView>(edge, initialPosition, initialTrailingSize, resizeTarget, onResize);
}

void SplitDividerHostedDescription::make(AppSplitDividerHoverCoordinatorView& view,
                                         std::shared_ptr<SplitDividerSurroundings> surroundings) const {
  // Until this is set, attachToSplitView returns without searching.
  view.surroundings = std::move(surroundings);
  view.onHoverChanged = setHovered;
}

void SplitDividerHostedDescription::update(AppSplitDividerHoverCoordinatorView& view) const {
  view.edge = edge;
  view.initialPosition = initialPosition;
  view.initialTrailingSize = initialTrailingSize;
  view.resizeTarget = resizeTarget;
  view.onResize = onResize;
  // Also restores the callback that viewDidMoveToWindow dropped when the view left its window.
  view.onHoverChanged = setHovered;
  // Called last, so that attaching and positioning use the values just copied.
  view.update();
}

void SplitDividerHostedDescription::dismantle(AppSplitDividerHoverCoordinatorView& view) {
  // Dropped before detaching, which would otherwise report a hover change to a modifier whose view
  // is being taken down.
  view.onHoverChanged = nullptr;
  view.detachFromSplitView();
}

namespace {

// Draws the divider's shadow and line over the content and connects the hosted view's hover to its
// own state. A hover change alters the shade and the line's thickness the next time body runs.
struct SplitDividerModifier {
  AnyView content;
  AppSplitDividerEdge edge;
  std::optional<double> initialPosition;
  std::optional<double> initialTrailingSize;
  bool restingShadow;
  AppSplitDividerResizeTarget resizeTarget;
  std::function<void(double)> onResize;

  AnyView body(ViewContext& context) const {
    const KivoTheme theme = observeTheme(context);
    const auto isHovered = context.state(false);
    const bool hovered = isHovered.get();

    auto description = std::make_shared<SplitDividerHostedDescription>();
    description->edge = edge;
    description->initialPosition = initialPosition;
    description->initialTrailingSize = initialTrailingSize;
    description->resizeTarget = resizeTarget;
    description->onResize = onResize;
    // Written at once, unanimated.
    description->setHovered = [isHovered](bool over) { isHovered.set(over); };

    // Hover takes precedence over the resting shadow; with neither, the shade is fully transparent
    // and the line alone remains.
    const Color shade = blackColor.withOpacity(hovered ? 0.1 : restingShadow ? 0.04 : 0);
    const double line = hovered ? 0.6 : 0.5;
    const bool across = edge == AppSplitDividerEdge::bottom;
    LinearGradient gradient;
    Alignment alignment;
    // In each case the shade is at the divider's edge and fades towards the content, and the
    // alignment puts the line at that same edge.
    switch (edge) {
      case AppSplitDividerEdge::leading:
        gradient = {{shade, clearColor}, UnitPoint::leading(), UnitPoint::trailing()};
        alignment = Alignment::leading();
        break;
      case AppSplitDividerEdge::trailing:
        gradient = {{clearColor, shade}, UnitPoint::leading(), UnitPoint::trailing()};
        alignment = Alignment::trailing();
        break;
      case AppSplitDividerEdge::bottom:
        gradient = {{clearColor, shade}, UnitPoint::top(), UnitPoint::bottom()};
        alignment = Alignment::bottom();
        break;
    }
    const AnyView lineView = across ? Rectangle(theme->divider()).frame(std::nullopt, line)
                                    : Rectangle(theme->divider()).frame(line, std::nullopt);
    const AnyView strip = ZStack({Fill(gradient), lineView}, alignment);
    // The hosted view sits behind the content. The strip, 8 points deep, lies on top and takes no
    // hits, so it does not keep the pointer from what is below it.
    return content.background(HostedView(description))
        .overlay((across ? strip.frame(std::nullopt, 8.0) : strip.frame(8.0, std::nullopt)).allowsHitTesting(false), alignment);
  }
};

}  // namespace

AnyView appSplitDivider(AnyView content, AppSplitDividerEdge edge, std::optional<double> initialPosition,
                        std::optional<double> initialTrailingSize, bool restingShadow, AppSplitDividerResizeTarget resizeTarget,
                        std::function<void(double)> onResize) {
  return SplitDividerModifier{std::move(content), edge, initialPosition, initialTrailingSize, restingShadow, resizeTarget,
                              std::move(onResize)};
}

// The plain form: a resting shadow, no initial position or trailing size, and an empty onResize,
// which reportResize tests before calling.
AnyView appSplitDivider(AnyView content, AppSplitDividerEdge edge) {
  return appSplitDivider(std::move(content), edge, std::nullopt, std::nullopt, true, AppSplitDividerResizeTarget::leading, {});
}

}  // namespace kivo::kivo_ui
