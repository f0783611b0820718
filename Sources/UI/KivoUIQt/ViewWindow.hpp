#pragma once

#include <QRegion>
#include <QTimer>
#include <QWindow>

#include <memory>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/DisplayList.hpp"
#include "KivoUICore/Environment.hpp"

class QBackingStore;
class QImage;

namespace kivo::ui_core {
class NativeViewHost;
class ViewGraph;
}

namespace kivo::ui_qt {

class DisplayListPainter;
class PopupHost;
class WindowViewHosts;
class TextEditing;

// A top-level window that hosts a view graph: it lays the views out in its size, paints their
// display list straight into the window's backing store (the same pixels renderView makes
// offscreen) and repaints only the damaged regions, shown at the screen's next update; it feeds hover, press, click, drag, wheel scrolls and keys into the graph and
// shows the cursor the views ask for; drags the views' payloads with QDrag and hands drops to them;
// the popovers, sheets, menus and tooltips the views present open
// in popup windows of their own. While the views animate, a frame loop paced by the screen's refresh
// rate advances them on the display's steady time and repaints what moved; it stops when they
// settle (an idle window has no timer running) and while the window is not exposed. Main actor
// only; the graph's updates are posted to Qt's loop.
class ViewWindow final : public QWindow {
 public:
  explicit ViewWindow(ui_core::AnyView root, ui_core::EnvironmentValues environment = {});
  ~ViewWindow() override;

  ui_core::ViewGraph& graph() { return *graph_; }
  // The scheme the window's views are drawn in: the one they prefer, else the environment's.
  ui_core::ColorScheme colorScheme() const;
  // The host of the hosted views other than the window's own split views and their dividers
  // (which the window keeps); none by default.
  void setNativeViewHost(ui_core::NativeViewHost* host);
  // The split views and their dividers' coordinators.
  WindowViewHosts& viewHosts() { return *viewHosts_; }
  // A press of the primary button the window took is under way.
  bool isPointerPressed() const { return pressed_; }
  // The editors of the window's text fields.
  TextEditing& textEditing() { return *editing_; }
  // A copy of the last painted frame, premultiplied ARGB in device pixels; none before the window
  // has a native window to paint for.
  QImage frame() const;
  // Evaluates what changed, lays out, paints the damage into the backing store and asks Qt to show
  // it. Until the window has a native window nothing is painted, and its first frame is painted whole.
  void refresh();
  // Grows with every frame painted: the accessibility bridge takes the tree again when it moves.
  quint64 accessibilityGeneration() const { return generation_; }
  // The popovers, sheets, menus and tooltip the views have open.
  PopupHost& popups() { return *popups_; }
  // One frame of the animation loop: advances the running animations to the clock's time (ending
  // the finished ones) and refreshes. The loop calls it; a benchmark or test driving the graph's
  // clock by hand may too.
  void animationFrame();
  // How many frames the animation loop has run.
  quint64 animationFrames() const { return animationFrames_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  QAccessibleInterface* accessibleRoot() const override;

 private:
  void updateCursor(QPointF location);
  // Runs the frame loop while the views animate and the window is exposed; stops it otherwise.
  void scheduleAnimationFrames();
  // The window's size in device pixels, rounded up.
  QSize devicePixels() const;
  // Shows the whole frame, painting it first when the backing store does not hold it yet.
  void showFrame();

  // First, so that it outlives the graph, which dismantles its hosted views as it goes.
  std::unique_ptr<WindowViewHosts> viewHosts_;
  std::unique_ptr<ui_core::ViewGraph> graph_;
  std::unique_ptr<DisplayListPainter> painter_;
  std::unique_ptr<TextEditing> editing_;
  ui_core::DamageTracker damage_;
  std::unique_ptr<QBackingStore> store_;
  QSize framePixels_;       // of the frame the backing store holds; empty: none yet
  // Painted here where the backing store's pixels are not 32-bit ARGB, then copied into it.
  std::unique_ptr<QImage> fallbackFrame_;
  QRegion unflushed_;       // painted and not shown yet, in the window's points
  bool pressed_ = false;
  double pinchFactor_ = 1;  // the pinch under way, since it began
  bool refreshPosted_ = false;
  quint64 generation_ = 0;
  quint64 animationFrames_ = 0;
  QTimer animationTimer_;
  std::unique_ptr<PopupHost> popups_;  // last: its windows go first
};

}  // namespace kivo::ui_qt
