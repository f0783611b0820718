#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Geometry.hpp"
#include "KivoUICore/Interaction.hpp"
#include "KivoUICore/Node.hpp"

namespace kivo::platform::async {
class TimerToken;
}

namespace kivo::kivo_ui {

// The edge of a pane at which its divider lies: before it or after it in a side-by-side split view,
// or below it in a stacked one.
enum class AppSplitDividerEdge { leading, trailing, bottom };
// Which of the two panes next to the divider is measured after a drag: the one before it (left or
// top) or the one after it.
enum class AppSplitDividerResizeTarget { leading, trailing };

// Receives the pointer events of a tracking area.
class SplitViewTrackingOwner {
 public:
  virtual ~SplitViewTrackingOwner() = default;
  virtual void mouseEntered() = 0;
  virtual void mouseMoved() = 0;
  virtual void cursorUpdate() = 0;
  virtual void mouseExited() = 0;
};

// A split view of the platform's view layer, as the divider uses it. Coordinates are the split
// view's own. Main actor only.
class SplitViewHost {
 public:
  enum class Hit { nothing, pane, splitView };

  virtual ~SplitViewHost() = default;
  // Panes side by side (true) or stacked.
  virtual bool isVertical() const = 0;
  virtual std::size_t paneCount() const = 0;
  virtual ui_core::Rect paneFrame(std::size_t index) const = 0;
  virtual ui_core::Rect bounds() const = 0;
  virtual double dividerThickness() const = 0;
  virtual void setPosition(double position, std::size_t divider) = 0;
  // What takes the pointer at `point`: a pane or a view inside one, the split view itself (its
  // divider or another view of its own), or nothing.
  virtual Hit hitTest(ui_core::Point point) const = 0;
  // Makes the split view's own views other than the panes invisible while they stay in place and
  // keep taking the pointer; the panes are left alone.
  virtual void hideNonPaneSubviews() = 0;
  // A tracking area over `rect` reporting entering, moving, cursor updates and leaving (while the
  // window is key) to `owner`; removing it with its token.
  virtual std::uint64_t addTrackingArea(ui_core::Rect rect, std::weak_ptr<SplitViewTrackingOwner> owner) = 0;
  virtual void removeTrackingArea(std::uint64_t token) = 0;
  virtual void setCursor(ui_core::Cursor cursor) = 0;
  // The pointer's position, none when the split view has no window.
  virtual std::optional<ui_core::Point> mouseLocation() const = 0;
  // Calls `handler` after every resize of the panes (by the user, by code or by the window) while
  // the returned registration is kept.
  virtual std::shared_ptr<void> observeResize(std::function<void()> handler) = 0;
};

// Where a coordinator sits in the platform's view layer.
class SplitDividerSurroundings {
 public:
  struct Enclosing {
    std::shared_ptr<SplitViewHost> splitView;
    // The pane that holds the coordinator, none when no pane does.
    std::optional<std::size_t> paneIndex;
  };
  virtual ~SplitDividerSurroundings() = default;
  virtual bool hasWindow() const = 0;
  // The split views around the coordinator, innermost first.
  virtual std::vector<Enclosing> enclosingSplitViews() const = 0;
  virtual bool isPrimaryButtonDown() const = 0;
};

// The platform half of the split divider, placed behind a pane's content. It finds the nearest
// enclosing split view whose orientation fits `edge` and the pane's divider in it (retrying eight
// times, 4 ms to 512 ms apart, while there is none), tracks the pointer over the region where the
// split view really takes it around that divider (reporting hover and showing the resize cursor),
// hides the split view's own divider views, applies the initial position once per distinct value,
// and after each drag by the user reports the target pane's size once. Every queued job holds it
// weakly. It never takes part in clicks. Main actor only.
class AppSplitDividerHoverCoordinatorView final : public SplitViewTrackingOwner,
                                                  public std::enable_shared_from_this<AppSplitDividerHoverCoordinatorView> {
 public:
  AppSplitDividerHoverCoordinatorView(AppSplitDividerEdge edge, std::optional<double> initialPosition,
                                      std::optional<double> initialTrailingSize, AppSplitDividerResizeTarget resizeTarget,
                                      std::function<void(double)> onResize);
  ~AppSplitDividerHoverCoordinatorView() override;

  // Set by the host when it places the view.
  std::shared_ptr<SplitDividerSurroundings> surroundings;
  AppSplitDividerEdge edge;
  std::optional<double> initialPosition;
  std::optional<double> initialTrailingSize;
  AppSplitDividerResizeTarget resizeTarget;
  std::function<void(bool)> onHoverChanged;
  std::function<void(double)> onResize;

  // The view joined (true) or left its window.
  void viewDidMoveToWindow(bool hasWindow);
  // After new values: the initial position when attached, otherwise another attempt to attach.
  void update();
  void attachToSplitView();
  void detachFromSplitView();

  void mouseEntered() override;
  void mouseMoved() override;
  void cursorUpdate() override;
  void mouseExited() override;

  // What the view holds, for its host and its tests.
  std::shared_ptr<SplitViewHost> attachedSplitView() const { return splitView_.lock(); }
  std::optional<std::size_t> dividerIndex() const { return dividerIndex_; }
  bool isOverNativeDivider() const { return isOverNativeDivider_; }
  int attachAttemptCount() const { return attachAttemptCount_; }
  std::optional<ui_core::Rect> trackedRect() const { return trackedRect_; }

  // The region around divider `index` in which `splitView` takes the pointer itself, probed at 49
  // places 0.5 points apart within 12 points of the divider's centre; `measuredThickness` keeps the
  // widest thickness seen. None when the index is past the panes.
  static std::optional<ui_core::Rect> trackingRect(const SplitViewHost& splitView, std::size_t index, std::optional<double>& measuredThickness);

 private:
  void scheduleAttachRetry();
  std::optional<std::size_t> dividerIndexIn(const SplitViewHost& splitView, std::optional<std::size_t> paneIndex) const;
  void applyInitialPositionIfNeeded();
  void installTrackingArea();
  void refreshHoverFromMouse();
  void setOverNativeDivider(bool over);
  void handleSplitViewResize();
  void scheduleResizeCompletionCheck();
  void checkResizeCompletion();
  void finishResizeGesture();
  void reportResize();
  // Runs `job` on the main actor later, after `delay` seconds when given, if this view still exists.
  std::shared_ptr<platform::async::TimerToken> later(std::function<void(AppSplitDividerHoverCoordinatorView&)> job,
                                                     std::optional<double> delay = std::nullopt);

  std::weak_ptr<SplitViewHost> splitView_;
  std::optional<std::size_t> dividerIndex_;
  std::optional<std::uint64_t> trackingArea_;
  std::optional<ui_core::Rect> trackedRect_;
  std::shared_ptr<void> resizeObserver_;
  std::shared_ptr<platform::async::TimerToken> resizeCompletionWorkItem_;
  bool isResizeGestureActive_ = false;
  bool hasPendingResize_ = false;
  bool isOverNativeDivider_ = false;
  std::optional<double> measuredTrackingThickness_;
  std::optional<double> appliedInitialPosition_;
  int attachAttemptCount_ = 0;
  bool isScheduledForRetry_ = false;
};

// What a pane's split divider hands the host of its coordinator: the values, and the hover setter
// that writes into the divider's state. A host that offers split views makes the coordinator from
// it, calls `update` after each evaluation and `dismantle` when the pane goes.
class SplitDividerHostedDescription final : public ui_core::NativeViewDescription {
 public:
  static constexpr const char* kindName = "kivo.split-divider-coordinator";

  AppSplitDividerEdge edge;
  std::optional<double> initialPosition;
  std::optional<double> initialTrailingSize;
  AppSplitDividerResizeTarget resizeTarget;
  std::function<void(double)> onResize;
  std::function<void(bool)> setHovered;

  std::string kind() const override { return kindName; }
  std::shared_ptr<void> makeCoordinator() const override;
  // Hands the coordinator its surroundings and the current values; it attaches once it has a window.
  void make(AppSplitDividerHoverCoordinatorView& view, std::shared_ptr<SplitDividerSurroundings> surroundings) const;
  void update(AppSplitDividerHoverCoordinatorView& view) const;
  // Drops the hover setter first, so the detachment's "not hovered" goes nowhere.
  static void dismantle(AppSplitDividerHoverCoordinatorView& view);
};

// Dresses the edge of a pane inside a split view as the design system's divider: the coordinator
// behind the content, and over it an 8-point strip at `edge` that takes no hits, a soft shadow
// fading into the pane (black at 0.1 while the real divider is hovered, 0.04 at rest with
// `restingShadow`, else none) under a line in the theme's divider colour, 0.6 points while hovered
// and 0.5 otherwise. `onResize` gets the target pane's size once after each drag by the user.
ui_core::AnyView appSplitDivider(ui_core::AnyView content, AppSplitDividerEdge edge, std::optional<double> initialPosition,
                                 std::optional<double> initialTrailingSize, bool restingShadow,
                                 AppSplitDividerResizeTarget resizeTarget, std::function<void(double)> onResize);
// No initial position or size, the resting shadow, the leading pane measured, no callback.
ui_core::AnyView appSplitDivider(ui_core::AnyView content, AppSplitDividerEdge edge);

}  // namespace kivo::kivo_ui
