// The split divider: its coordinator over a fake split view (attaching and its retries, the initial
// position, the probed tracking region, hover and cursor, one report per drag) on a manual main
// actor, the edge strip it draws in the node tree, and the coordinator attached to the library's
// split view in a graph through the window's split-divider host.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "KivoUI/Controls/AppSplitDivider.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Controls/SplitView.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::kivo_ui {
namespace {

using namespace ui_core;
using namespace std::chrono_literals;
using Edge = AppSplitDividerEdge;
using Target = AppSplitDividerResizeTarget;

// A split view of panes laid out along its axis with dividers of `thickness` between them. The
// split view takes the pointer within `grip` of a divider's centre (more than the divider itself,
// as platform split views do).
struct FakeSplitView final : SplitViewHost {
  bool vertical = true;
  Rect box{0, 0, 800, 600};
  std::vector<double> sizes{200, 599};
  double thickness = 1;
  double grip = 3;
  std::optional<Point> mouse = Point{-100, -100};
  std::vector<std::pair<double, std::size_t>> positions;
  std::map<std::uint64_t, Rect> areas;
  std::uint64_t nextArea = 1;
  std::vector<Cursor> cursors;
  bool dividersHidden = false;
  std::vector<std::function<void()>> resizeHandlers;

  bool isVertical() const override { return vertical; }
  std::size_t paneCount() const override { return sizes.size(); }
  Rect paneFrame(std::size_t index) const override {
    double start = vertical ? box.minX() : box.minY();
    for (std::size_t i = 0; i < index; ++i) start += sizes[i] + thickness;
    return vertical ? Rect{start, box.minY(), sizes[index], box.height} : Rect{box.minX(), start, box.width, sizes[index]};
  }
  Rect bounds() const override { return box; }
  double dividerThickness() const override { return thickness; }
  void setPosition(double position, std::size_t divider) override { positions.emplace_back(position, divider); }
  Hit hitTest(Point p) const override {
    if (!box.contains(p)) return Hit::nothing;
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
      const Rect pane = paneFrame(i);
      const double centre = (vertical ? pane.maxX() : pane.maxY()) + thickness / 2;
      if (std::abs((vertical ? p.x : p.y) - centre) <= grip) return Hit::splitView;
    }
    return Hit::pane;
  }
  void hideNonPaneSubviews() override { dividersHidden = true; }
  std::uint64_t addTrackingArea(Rect rect, std::weak_ptr<SplitViewTrackingOwner>) override {
    areas[nextArea] = rect;
    return nextArea++;
  }
  void removeTrackingArea(std::uint64_t token) override { areas.erase(token); }
  void setCursor(Cursor cursor) override { cursors.push_back(cursor); }
  std::optional<Point> mouseLocation() const override { return mouse; }
  std::shared_ptr<void> observeResize(std::function<void()> handler) override {
    resizeHandlers.push_back(handler);
    auto alive = std::make_shared<bool>(true);
    // The registration ends when the token goes.
    return std::shared_ptr<void>(alive.get(), [this, index = resizeHandlers.size() - 1, alive](void*) { resizeHandlers[index] = nullptr; });
  }
  void resized() {
    for (const auto& handler : std::vector(resizeHandlers))
      if (handler) handler();
  }
};

struct FakeSurroundings final : SplitDividerSurroundings {
  bool window = true;
  std::vector<Enclosing> enclosing;
  bool buttonDown = false;
  bool hasWindow() const override { return window; }
  std::vector<Enclosing> enclosingSplitViews() const override { return enclosing; }
  bool isPrimaryButtonDown() const override { return buttonDown; }
};

struct Fixture {
  platform::async::ScopedMainActor main;
  std::shared_ptr<FakeSplitView> split = std::make_shared<FakeSplitView>();
  std::shared_ptr<FakeSurroundings> around = std::make_shared<FakeSurroundings>();
  std::vector<bool> hovers;
  std::vector<double> resizes;

  std::shared_ptr<AppSplitDividerHoverCoordinatorView> make(Edge edge, std::size_t pane, std::optional<double> position = {},
                                                            std::optional<double> trailingSize = {}, Target target = Target::leading) {
    around->enclosing = {{split, pane}};
    auto view = std::make_shared<AppSplitDividerHoverCoordinatorView>(edge, position, trailingSize, target,
                                                                      [this](double size) { resizes.push_back(size); });
    view->surroundings = around;
    view->onHoverChanged = [this](bool over) { hovers.push_back(over); };
    return view;
  }
  // Fires the timers due within `delta`, one by one, and returns when each fired (since now).
  std::vector<long> firings(std::chrono::milliseconds delta) {
    const auto start = main.executor().now();
    std::vector<long> at;
    while (main.executor().pendingTimerCount() > 0) {
      main.runUntilIdle();
      const auto before = main.executor().now();
      if (!main.executor().advanceToNextTimer()) break;
      const auto when = std::chrono::duration_cast<std::chrono::milliseconds>(main.executor().now() - start).count();
      if (when > delta.count()) break;
      if (main.executor().now() != before || at.empty() || at.back() != when) at.push_back(long(when));
    }
    main.runUntilIdle();
    return at;
  }
};

TEST(SplitDividerCoordinatorTest, RetriesEightTimesThenOncePerUpdateAndNeverWithoutWindow) {
  Fixture f;
  // The first pane has no divider before it.
  auto view = f.make(Edge::leading, 0);
  view->viewDidMoveToWindow(true);
  EXPECT_EQ(f.firings(2000ms), (std::vector<long>{4, 12, 28, 60, 124, 252, 508, 1020}));
  EXPECT_EQ(view->attachAttemptCount(), 8);
  view->update();
  EXPECT_EQ(f.main.executor().pendingTimerCount(), 0u);
  EXPECT_FALSE(view->attachedSplitView());
  // Joining a window again starts the retries anew.
  view->viewDidMoveToWindow(true);
  EXPECT_EQ(f.main.executor().pendingTimerCount(), 1u);

  Fixture g;
  auto lost = g.make(Edge::trailing, 0);
  g.around->window = false;
  lost->viewDidMoveToWindow(true);
  EXPECT_EQ(g.main.executor().pendingTimerCount(), 0u);
  EXPECT_FALSE(lost->attachedSplitView());
}

TEST(SplitDividerCoordinatorTest, AttachesToTheNearestFittingSplitViewAndHidesItsDividers) {
  Fixture f;
  // A bottom divider inside a side-by-side split view that lies in a stacked one: the stacked one.
  auto stacked = std::make_shared<FakeSplitView>();
  stacked->vertical = false;
  stacked->sizes = {400, 199};
  auto view = f.make(Edge::bottom, 1);
  f.around->enclosing = {{f.split, 1}, {stacked, 0}};
  view->viewDidMoveToWindow(true);
  EXPECT_EQ(view->attachedSplitView(), stacked);
  EXPECT_EQ(view->dividerIndex(), 0u);
  EXPECT_TRUE(stacked->dividersHidden);
  EXPECT_FALSE(f.split->dividersHidden);
  EXPECT_EQ(stacked->areas.size(), 1u);
  // The same split view and divider again changes nothing; teardown removes what it installed.
  view->attachToSplitView();
  EXPECT_EQ(stacked->areas.size(), 1u);
  view->onHoverChanged = nullptr;
  view->detachFromSplitView();
  EXPECT_TRUE(stacked->areas.empty());
  EXPECT_FALSE(view->attachedSplitView());
}

TEST(SplitDividerCoordinatorTest, InitialPositionOncePerValue) {
  struct Case {
    bool vertical;
    Rect box;
    std::optional<double> position, trailingSize;
    std::vector<std::pair<double, std::size_t>> expected;
  };
  for (const Case& c : {Case{false, {0, 10, 800, 800}, std::nullopt, 200.0, {{609, 0}}},  // 800 - 200 - 1, plus min y
                        Case{false, {0, 0, 800, 800}, 300.0, 900.0, {}},  // a trailing size beyond the height sets nothing
                        Case{true, {5, 0, 800, 600}, 240.0, 200.0, {{245, 0}}},  // side by side: the position only
                        Case{true, {0, 0, 800, 600}, 0.0, std::nullopt, {}},
                        Case{true, {0, 0, 800, 600}, -4.0, std::nullopt, {}},
                        Case{true, {0, 0, 800, 600}, std::numeric_limits<double>::infinity(), std::nullopt, {}},
                        Case{true, {0, 0, 800, 600}, std::nullopt, std::nullopt, {}}}) {
    Fixture f;
    f.split->vertical = c.vertical;
    f.split->box = c.box;
    auto view = f.make(c.vertical ? Edge::trailing : Edge::bottom, 0, c.position, c.trailingSize);
    view->viewDidMoveToWindow(true);
    f.main.runUntilIdle();
    view->update();
    f.main.runUntilIdle();
    EXPECT_EQ(f.split->positions, c.expected) << c.vertical << " " << c.position.value_or(-1);
    // A new value (0.5 points or more away) is applied again.
    if (!c.expected.empty() && c.position && c.vertical) {
      view->initialPosition = *c.position + 0.4;
      view->update();
      EXPECT_EQ(f.split->positions.size(), 1u);
      view->initialPosition = *c.position + 10;
      view->update();
      EXPECT_EQ(f.split->positions.size(), 2u);
    }
  }
  // A split view with no width yet records nothing; the next update applies the position.
  Fixture f;
  f.split->box = {0, 0, 0, 600};
  auto view = f.make(Edge::trailing, 0, 240.0);
  view->viewDidMoveToWindow(true);
  f.main.runUntilIdle();
  EXPECT_TRUE(f.split->positions.empty());
  f.split->box = {0, 0, 800, 600};
  view->update();
  EXPECT_EQ(f.split->positions.size(), 1u);
}

TEST(SplitDividerCoordinatorTest, TrackingRegionFollowsWhereTheSplitViewTakesThePointer) {
  FakeSplitView split;
  std::optional<double> measured;
  // Divider after a 200-point pane, centre 200.5; the split view answers within 3 points of it.
  auto rect = AppSplitDividerHoverCoordinatorView::trackingRect(split, 0, measured);
  ASSERT_TRUE(rect);
  EXPECT_EQ(*rect, (Rect{200.5 - 3.25, 0, 6.5, 600}));
  // A narrower answer later keeps the widest thickness measured.
  split.grip = 1;
  rect = AppSplitDividerHoverCoordinatorView::trackingRect(split, 0, measured);
  EXPECT_EQ(rect->width, 6.5);
  // No sample at all: the measured thickness.
  std::optional<double> fresh;
  split.grip = -1;
  rect = AppSplitDividerHoverCoordinatorView::trackingRect(split, 0, fresh);
  EXPECT_EQ(*rect, (Rect{200, 0, 1, 600}));
  EXPECT_FALSE(AppSplitDividerHoverCoordinatorView::trackingRect(split, 2, fresh));
}

TEST(SplitDividerCoordinatorTest, HoverReportsOnceAndSetsTheCursorOnEveryMove) {
  Fixture f;
  // Attaching with the pointer already on the divider reports hovering at once.
  f.split->mouse = Point{200.5, 300};
  auto view = f.make(Edge::trailing, 0);
  view->viewDidMoveToWindow(true);
  // (Attaching first detaches, which always reports "not hovered".)
  EXPECT_EQ(f.hovers, (std::vector<bool>{false, true}));
  EXPECT_EQ(f.split->cursors, std::vector<Cursor>{Cursor::resizeLeftRight});
  f.hovers = {true};
  view->mouseMoved();
  view->cursorUpdate();
  EXPECT_EQ(f.hovers, std::vector<bool>{true});
  EXPECT_EQ(f.split->cursors.size(), 3u);
  view->mouseExited();
  view->mouseExited();
  EXPECT_EQ(f.hovers, (std::vector<bool>{true, false}));
  EXPECT_EQ(f.split->cursors.size(), 3u);
  view->mouseEntered();
  EXPECT_EQ(f.hovers, (std::vector<bool>{true, false, true}));
  // Leaving the window drops the callback; the view stays attached.
  view->viewDidMoveToWindow(false);
  view->mouseExited();
  EXPECT_EQ(f.hovers.size(), 3u);
  EXPECT_TRUE(view->attachedSplitView());
}

TEST(SplitDividerCoordinatorTest, OneReportPerDragAndNoneForResizesByCode) {
  for (auto [target, expected] : {std::pair{Target::leading, 260.0}, std::pair{Target::trailing, 539.0}}) {
    Fixture f;
    auto view = f.make(Edge::trailing, 0, std::nullopt, std::nullopt, target);
    view->viewDidMoveToWindow(true);
    f.main.runUntilIdle();
    // Resizes with the button up: by code or by the window.
    f.split->resized();
    f.main.runUntilIdle();
    f.main.advance(200ms);
    EXPECT_TRUE(f.resizes.empty());
    // A drag: many resizes while the button is down, one report after it is released.
    f.around->buttonDown = true;
    for (int i = 0; i < 5; ++i) {
      f.split->sizes = {200.0 + i * 15, 599.0 - i * 15};
      f.split->resized();
      f.main.runUntilIdle();
      f.main.advance(30ms);
    }
    EXPECT_EQ(f.main.executor().pendingTimerCount(), 1u);  // one poll at a time
    f.around->buttonDown = false;
    f.main.advance(60ms);
    f.main.runUntilIdle();
    EXPECT_EQ(f.resizes, std::vector<double>{expected});
    f.main.advance(500ms);
    EXPECT_EQ(f.resizes.size(), 1u);
  }
  // A target pane of size 0 is not reported.
  Fixture f;
  f.split->sizes = {0, 799};
  auto view = f.make(Edge::trailing, 0);
  view->viewDidMoveToWindow(true);
  f.around->buttonDown = true;
  f.split->resized();
  f.main.runUntilIdle();
  f.around->buttonDown = false;
  f.main.advance(100ms);
  f.main.runUntilIdle();
  EXPECT_TRUE(f.resizes.empty());
}

// The host of hosted views in a graph: makes the coordinator in the fake surroundings and hands it
// every evaluation.
struct SplitHost final : NativeViewHost {
  std::shared_ptr<FakeSurroundings> around;
  std::shared_ptr<AppSplitDividerHoverCoordinatorView> view;
  void make(NodeID, const NativeViewDescription& d, const std::shared_ptr<void>& c) override {
    view = std::static_pointer_cast<AppSplitDividerHoverCoordinatorView>(c);
    static_cast<const SplitDividerHostedDescription&>(d).make(*view, around);
    view->viewDidMoveToWindow(true);
  }
  void update(NodeID, const NativeViewDescription& d, const std::shared_ptr<void>&) override {
    static_cast<const SplitDividerHostedDescription&>(d).update(*view);
  }
  void dismantle(NodeID, const NativeViewDescription&, const std::shared_ptr<void>&) override {
    SplitDividerHostedDescription::dismantle(*view);
  }
};

// The strip's line and shadow: the divider-coloured rectangle's frame and the gradient's colours.
struct Strip {
  Rect line;
  std::vector<Color> shadow;
};
Strip stripIn(const Node& node) {
  Strip out;
  std::function<void(const Node&)> visit = [&](const Node& n) {
    if (const auto* shape = n.payloadAs<ShapeSpec>(); shape && shape->fill) {
      if (const auto* color = std::get_if<Color>(&*shape->fill); color && *color == KivoUIThemeStore::current()->divider())
        out.line = n.frame();
      if (const auto* gradient = std::get_if<LinearGradient>(&*shape->fill)) out.shadow = gradient->colors;
    }
    for (const auto& child : n.children) visit(*child);
  };
  visit(node);
  return out;
}

TEST(SplitDividerTest, EdgeStripRestsHoversAndStopsReportingWhenRemoved) {
  struct Case {
    Edge edge;
    bool restingShadow;
    Rect line;  // in a 300 x 200 pane at the origin
    std::vector<Color> rest;
  };
  const Color faint = blackColor.withOpacity(0.04), none = blackColor.withOpacity(0);
  for (const Case& c : {Case{Edge::trailing, true, {299.5, 0, 0.5, 200}, {clearColor, faint}},
                        Case{Edge::leading, false, {0, 0, 0.5, 200}, {none, clearColor}},
                        Case{Edge::bottom, true, {0, 199.5, 300, 0.5}, {clearColor, faint}}}) {
    // The graph's own main actor runs the coordinator's jobs.
    auto split = std::make_shared<FakeSplitView>();
    SplitHost host;
    host.around = std::make_shared<FakeSurroundings>();
    auto shown = std::make_shared<bool>(true);
    host.around->enclosing = {{split, 0}};
    split->vertical = c.edge != Edge::bottom;
    struct Root {
      std::shared_ptr<bool> shown;
      Edge edge;
      bool resting;
      AnyView body() const {
        return *shown ? appSplitDivider(Rectangle(whiteColor), edge, std::nullopt, std::nullopt, resting, Target::leading, {}) : EmptyView();
      }
    };
    testing::GraphHarness h(EmptyView(), {300, 200});
    h.graph.setNativeViewHost(&host);
    h.graph.setRoot(AnyView(Root{shown, c.edge, c.restingShadow}));
    h.refresh();
    Strip strip = stripIn(h.graph.root());
    EXPECT_EQ(strip.line, c.line);
    EXPECT_EQ(strip.shadow, c.rest);
    // The first pane has a divider after it; a leading edge there never attaches and stays at rest.
    if (c.edge == Edge::leading) {
      EXPECT_FALSE(host.view->attachedSplitView());
      continue;
    }
    ASSERT_TRUE(host.view->attachedSplitView());
    host.view->mouseEntered();
    h.refresh();
    strip = stripIn(h.graph.root());
    EXPECT_EQ(c.edge == Edge::bottom ? strip.line.height : strip.line.width, 0.6);
    EXPECT_EQ(strip.shadow, (std::vector<Color>{clearColor, blackColor.withOpacity(0.1)}));
    // Removed while hovered: the detachment's report reaches no state.
    *shown = false;
    h.graph.setRoot(AnyView(Root{shown, c.edge, c.restingShadow}));
    h.refresh();
    EXPECT_FALSE(host.view->attachedSplitView());
    EXPECT_FALSE(host.view->onHoverChanged);
  }
}

// A window as the split views see it: where the pointer is, whether the button is down, the
// cursors set.
struct FakeWindow final : SplitViewWindow {
  bool buttonDown = false;
  std::optional<Point> location;
  std::vector<Cursor> cursors;
  bool isPrimaryButtonDown() const override { return buttonDown; }
  std::optional<Point> mouseLocation() const override { return location; }
  void setCursor(Cursor cursor) override { cursors.push_back(cursor); }
};

// A graph whose hosted views go to a split-divider host over a fake window; `root` is shown in
// `size`, and the coordinators' jobs and retries run until all is quiet.
struct SplitWindow {
  FakeWindow window;
  std::unique_ptr<SplitDividerViewHost> host;
  testing::GraphHarness h;
  SplitWindow(AnyView root, Size size) : h(EmptyView(), size) {
    host = std::make_unique<SplitDividerViewHost>(h.graph, window);
    h.graph.setNativeViewHost(host.get());
    h.graph.setRoot(std::move(root));
    settle();
  }
  ~SplitWindow() { h.graph.setRoot(EmptyView()), h.refresh(); }
  void settle() {
    for (int round = 0; round < 8; ++round) {
      h.refresh();
      h.main.advance(20ms);
    }
    h.refresh();
  }
  void pointerAt(Point at) {
    window.location = at;
    host->pointerMoved(at);
    h.refresh();
  }
  // A drag by the user with the primary button, released at `to`.
  void drag(Point from, std::vector<Point> through) {
    pointerAt(from);
    window.buttonDown = true;
    h.graph.pointerPressed(from);
    for (const Point& p : through) {
      h.graph.pointerDragged(p);
      h.refresh();
    }
    h.graph.pointerReleased(through.back());
    window.buttonDown = false;
    settle();
    pointerAt(through.back());
  }
  std::shared_ptr<GraphSplitView> only() const {
    const auto all = host->splitViews();
    return all.size() == 1 ? all.front() : nullptr;
  }
};

// Whether the split view's own divider (its 0.08 shadow) or the pane's edge strip at `opacity` is
// drawn.
bool drawsShadow(const Node& node, double opacity) {
  bool found = false;
  std::function<void(const Node&)> visit = [&](const Node& n) {
    if (const auto* shape = n.payloadAs<ShapeSpec>(); shape && shape->fill)
      if (const auto* gradient = std::get_if<LinearGradient>(&*shape->fill))
        for (const Color& c : gradient->colors) found = found || c == blackColor.withOpacity(opacity);
    for (const auto& child : n.children) visit(*child);
  };
  visit(node);
  return found;
}

TEST(SplitDividerInSplitViewTest, AttachesHoversAndAfterADragPastTheLimitIsGrabbedWhereItIsDrawn) {
  std::vector<double> reported;
  // A column that keeps 300 points and a pane of 100...600 after it, 200 wide; the column's
  // divider measures the pane.
  SplitView split{.axis = Axis::horizontal,
                  .first = appSplitDivider(Rectangle(blackColor).accessibilityIdentifier("column"), Edge::trailing, std::nullopt,
                                           std::nullopt, true, Target::trailing, [&](double size) { reported.push_back(size); }),
                  .second = AnyView(Rectangle(whiteColor).accessibilityIdentifier("pane")),
                  .sizedPane = SplitView::SizedPane::second,
                  .minimum = 100,
                  .length = 200,
                  .maximum = 600,
                  .otherMinimum = 300,
                  .restingShadow = true};
  SplitWindow w(AnyView(split), {800, 400});
  const auto splitView = w.only();
  ASSERT_TRUE(splitView);
  EXPECT_TRUE(splitView->isVertical());
  EXPECT_EQ(splitView->paneCount(), 2u);
  EXPECT_EQ(splitView->paneFrame(0), (Rect{0, 0, 600, 400}));
  EXPECT_EQ(splitView->bounds(), (Rect{0, 0, 800, 400}));
  // The split view takes the pointer on the boundary, a pane beside it.
  for (const double x : {597.5, 600.0, 602.5}) EXPECT_EQ(splitView->hitTest({x, 200}), SplitViewHost::Hit::splitView) << x;
  for (const double x : {300.0, 596.0, 700.0}) EXPECT_EQ(splitView->hitTest({x, 200}), SplitViewHost::Hit::pane) << x;
  // Attached: the split view's own shadow gives way to the pane's edge strip.
  EXPECT_FALSE(drawsShadow(w.h.graph.root(), 0.08));
  EXPECT_TRUE(drawsShadow(w.h.graph.root(), 0.04));

  // Over the divider: hovered, with the resize cursor; off it, at rest.
  w.pointerAt({601, 200});
  EXPECT_TRUE(drawsShadow(w.h.graph.root(), 0.1));
  ASSERT_FALSE(w.window.cursors.empty());
  EXPECT_EQ(w.window.cursors.back(), Cursor::resizeLeftRight);
  w.pointerAt({500, 200});
  EXPECT_FALSE(drawsShadow(w.h.graph.root(), 0.1));

  // Dragged far left: the pane may grow to 600, but the column keeps its 300.
  w.drag({600, 200}, {{400, 200}, {20, 200}});
  EXPECT_EQ(w.h.frame("pane").width, 500);
  EXPECT_EQ(reported, std::vector<double>{500}) << "one report, of the width drawn";
  // The divider is tracked and hit where the boundary is drawn, not where the pointer let go.
  EXPECT_FALSE(drawsShadow(w.h.graph.root(), 0.1)) << "the pointer is far from the divider";
  w.pointerAt({301, 200});
  EXPECT_TRUE(drawsShadow(w.h.graph.root(), 0.1));
  EXPECT_EQ(splitView->hitTest({301, 200}), SplitViewHost::Hit::splitView);
  EXPECT_EQ(splitView->hitTest({20, 200}), SplitViewHost::Hit::pane);
  // And it is grabbed there again.
  w.drag({301, 200}, {{351, 200}, {401, 200}});
  EXPECT_EQ(w.h.frame("pane").width, 400);
  EXPECT_EQ(reported, (std::vector<double>{500, 400}));
  // A wider window moves the divider: its tracking moves with it, and nothing is reported.
  w.pointerAt({20, 200});
  w.h.size = {900, 400};
  w.settle();
  w.pointerAt({501, 200});
  EXPECT_TRUE(drawsShadow(w.h.graph.root(), 0.1));
  w.pointerAt({401, 200});
  EXPECT_FALSE(drawsShadow(w.h.graph.root(), 0.1));
  EXPECT_EQ(reported.size(), 2u);
}

TEST(SplitDividerInSplitViewTest, ABottomDividerGivesThePanelItsSizeAndReportsItsHeightAfterADragOnly) {
  std::vector<double> reported;
  // A bottom panel inside a side-by-side split view: the divider above it finds the stacked one.
  auto stacked = [&](double panelSize) {
    return AnyView(SplitView{.axis = Axis::vertical,
                             .first = appSplitDivider(Rectangle(blackColor).accessibilityIdentifier("content"), Edge::bottom,
                                                      std::nullopt, panelSize, true, Target::trailing,
                                                      [&](double size) { reported.push_back(size); }),
                             .second = AnyView(Rectangle(whiteColor).accessibilityIdentifier("panel")),
                             .sizedPane = SplitView::SizedPane::second,
                             .minimum = 100,
                             .length = 280,
                             .maximum = infinity});
  };
  SplitView outer{.axis = Axis::horizontal,
                  .first = stacked(150),
                  .second = AnyView(Rectangle(whiteColor)),
                  .sizedPane = SplitView::SizedPane::second,
                  .length = 200};
  SplitWindow w(AnyView(outer), {800, 600});
  ASSERT_EQ(w.host->splitViews().size(), 2u);
  // The divider's size, not the split view's own 280, from the bottom.
  EXPECT_EQ(w.h.frame("panel"), (Rect{0, 450, 600, 150}));
  EXPECT_TRUE(reported.empty()) << "placing the divider is no drag";
  // A taller window keeps the panel's height and reports nothing.
  w.h.size = {800, 700};
  w.settle();
  EXPECT_EQ(w.h.frame("panel").height, 150);
  EXPECT_TRUE(reported.empty());
  // Dragged up by 100 points: one report of the panel's new height.
  w.drag({300, 550}, {{300, 500}, {300, 450}});
  EXPECT_EQ(w.h.frame("panel").height, 250);
  EXPECT_EQ(reported, std::vector<double>{250});
  // The cursor over it is the up-down one.
  w.pointerAt({300, 450});
  ASSERT_FALSE(w.window.cursors.empty());
  EXPECT_EQ(w.window.cursors.back(), Cursor::resizeUpDown);
}

}  // namespace
}  // namespace kivo::kivo_ui
