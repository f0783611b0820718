// Animation transactions, curves, implicit animations, the motion preference and transitions, on
// a clock the tests move.

#include "ViewTestSupport.hpp"

namespace kivo::ui_core {
namespace {

using testing::GraphHarness;

// Tests how changes turn into drawn frames over time. Apart from the pure curve checks, a test
// builds a view in a GraphHarness, changes its state or root, calls refresh to bring the graph up
// to date, then moves the harness clock and reads amounts, transforms and rects back from the
// display list. The clock stands still until a test advances it, so the values in between are
// exact. The helper below returns a pointer into the list it is given, or null when no item has
// that kind, so the list must outlive the pointer.
const DisplayItem* firstOf(const DisplayList& list, DisplayItem::Kind kind) {
  for (const auto& item : list.items)
    if (item.kind == kind) return &item;
  return nullptr;
}

TEST(Curves, EaseTimingAndSpringsSettle) {
  const Animation easeOut = Animation::easeOut(0.15);
  const Animation easeIn = Animation::easeIn(0.2);
  // Halfway through its 0.15 seconds an ease-out is already past the middle; an ease-in at half
  // its time is still short of it.
  EXPECT_GT(easeOut.progress(0.075), 0.5);
  EXPECT_LT(easeIn.progress(0.1), 0.5);
  EXPECT_NEAR(Animation::easeInOut(0.2).progress(0.1), 0.5, 1e-6);
  // One second is far past the 0.15 second duration, so progress must stop at exactly 1 and not
  // run on.
  EXPECT_EQ(easeOut.progress(1), 1);
  const Animation spring = Animation::interactiveSpring(0.16, 0.78, 0.02);
  EXPECT_GT(spring.settlingDuration(), 0.1);
  EXPECT_LT(spring.settlingDuration(), 0.5);
  // Just before the settling time the spring must be within 0.002 of its target, so that ending
  // the animation there makes no visible jump.
  EXPECT_NEAR(spring.progress(spring.settlingDuration() * 0.999), 1, 2e-3);
  const Animation sweep = Animation::linear(1.6).repeatForever(false);
  // The sweep wraps: 2.4 s is one full pass of 1.6 s plus 0.8 s, which is half of the second pass.
  EXPECT_NEAR(sweep.progress(2.4), 0.5, 1e-9);
  EXPECT_FALSE(sweep.isFinished(100));
}

struct Fader {
  bool dim = false;
  bool operator==(const Fader&) const = default;
  AnyView body() const {
    return Fill(blackColor).frame(50.0, 50.0).opacity(dim ? 0.5 : 1).scaleEffect(dim ? 2 : 1).accessibilityIdentifier("box");
  }
};

// The action copies the state handle because it runs after body has returned. Setting the state
// inside withAnimation is what gives the change its one second linear curve.
struct Toggler {
  AnyView body(ViewContext& context) const {
    auto dim = context.state(false);
    return Button(AnyView(Fader{dim.get()}), [dim] { withAnimation(Animation::linear(1), [&] { dim.set(!dim.get()); }); })
        .accessibilityIdentifier("toggle");
  }
};

TEST(Transactions, AnExplicitAnimationInterpolatesOnTheClock) {
  GraphHarness harness(Toggler{});
  harness.click("toggle");
  harness.refresh();
  auto opacity = [&] { return firstOf(harness.graph.displayList(), DisplayItem::Kind::pushOpacity)->amount; };
  // No time has passed since the click, so the frame still shows the starting opacity although the
  // state has already changed.
  EXPECT_DOUBLE_EQ(opacity(), 1);
  harness.clock->advance(0.5);
  // The tick returns true while something is still moving. Half of the linear second gives 1 +
  // (0.5 - 1) * 0.5 = 0.75.
  EXPECT_TRUE(harness.graph.tick());
  EXPECT_DOUBLE_EQ(opacity(), 0.75);
  harness.clock->advance(0.5);
  // With the full second used up the tick returns false, and the opacity rests on its target.
  EXPECT_FALSE(harness.graph.tick());
  EXPECT_DOUBLE_EQ(opacity(), 0.5);
}

TEST(Transactions, ReducedMotionMovesAtOnceButStillFades) {
  EnvironmentValues env;
  env.systemReduceMotion = true;
  GraphHarness harness(Toggler{}, {200, 100}, env);
  harness.click("toggle");
  harness.refresh();
  harness.clock->advance(0.5);
  harness.graph.tick();
  // The list is kept in a local because scale points into its items.
  const auto list = harness.graph.displayList();
  const DisplayItem* scale = nullptr;
  for (const auto& item : list.items)
    if (item.kind == DisplayItem::Kind::pushTransform) scale = &item;
  ASSERT_NE(scale, nullptr);
  // At half time the scale has already jumped to 2, while the opacity is only halfway from 1 to
  // 0.5.
  EXPECT_DOUBLE_EQ(scale->transform.a, 2);
  EXPECT_DOUBLE_EQ(firstOf(list, DisplayItem::Kind::pushOpacity)->amount, 0.75);
}

TEST(Transactions, AnImplicitAnimationFollowsItsValueOnly) {
  struct Bar {
    double width;
    int unrelated;
    bool operator==(const Bar&) const = default;
    AnyView body() const {
      return Fill(blackColor).frame(width, 10.0).accessibilityIdentifier("bar").animation(Animation::linear(1), width);
    }
  };
  GraphHarness harness(Bar{40, 0});
  auto shownWidth = [&] {
    for (const auto& item : harness.graph.displayList().items)
      if (item.kind == DisplayItem::Kind::fillShape) return item.rect.width;
    // No width is negative, so a missing shape fails the comparison instead of passing by
    // accident.
    return -1.0;
  };
  // The root is set outside withAnimation, so the motion can come only from the animation modifier
  // tied to width.
  harness.graph.setRoot(Bar{80, 0});
  harness.refresh();
  harness.clock->advance(0.25);
  // A quarter of the way from 40 to 80 is 50. The display list is read without a tick in between,
  // so it must take the time from the clock itself.
  EXPECT_DOUBLE_EQ(shownWidth(), 50);
  harness.clock->advance(1);
  harness.graph.tick();
  EXPECT_DOUBLE_EQ(shownWidth(), 80);
  EXPECT_EQ(harness.frame("bar").width, 80);
}

// A view pushed aside by an animated change keeps its size and slides, what it holds with it.
TEST(Transactions, AViewMovedAsideSlidesWithWhatItHolds) {
  struct Row {
    double width;
    bool operator==(const Row&) const = default;
    AnyView body() const { return HStack({Fill(blackColor).frame(width, 10.0), Fill(blackColor).frame(20.0, 10.0)}, {.spacing = 0}); }
  };
  GraphHarness harness(Row{40});
  auto shownX = [&] {
    double x = -1;
    for (const auto& item : harness.graph.displayList().items)
      if (item.kind == DisplayItem::Kind::fillShape) x = item.rect.x;  // the last: the moved box
    return x;
  };
  // The row is centred in 200 points: 40 + 20 leaves 70 on the left, so the second box starts at
  // 70 + 40 = 110. With a width of 80 it starts at 50 + 80 = 130, and halfway there is 120.
  EXPECT_DOUBLE_EQ(shownX(), 110);
  withAnimation(Animation::linear(1), [&] { harness.graph.setRoot(Row{80}); });
  harness.refresh();
  harness.clock->advance(0.5);
  harness.graph.tick();
  EXPECT_DOUBLE_EQ(shownX(), 120);
  harness.clock->advance(0.5);
  harness.graph.tick();
  EXPECT_DOUBLE_EQ(shownX(), 130);
}

TEST(Transitions, InsertionFadesAndScalesRemovalKeepsTheViewUntilItEnds) {
  struct Panel {
    bool shown;
    bool operator==(const Panel&) const = default;
    AnyView body() const {
      return VStack({If(shown, Fill(blackColor)
                                   .frame(50.0, 50.0)
                                   .transition(Transition::scale(0.8, UnitPoint::leading()).combined(Transition::opacity()))
                                   .accessibilityIdentifier("panel"))});
    }
  };
  // Starting without the panel makes the next root an insertion, which is what runs the
  // transition.
  GraphHarness harness(Panel{false});
  withAnimation(Animation::linear(1), [&] { harness.graph.setRoot(Panel{true}); });
  harness.refresh();
  const auto first = harness.graph.displayList();
  const DisplayItem* fade = firstOf(first, DisplayItem::Kind::pushOpacity);
  ASSERT_NE(fade, nullptr);
  EXPECT_DOUBLE_EQ(fade->amount, 0);
  EXPECT_DOUBLE_EQ(firstOf(first, DisplayItem::Kind::pushTransform)->transform.a, 0.8);
  harness.clock->advance(1);
  harness.graph.tick();
  // Once the insertion has ended the panel draws with no opacity layer left around it.
  EXPECT_EQ(firstOf(harness.graph.displayList(), DisplayItem::Kind::pushOpacity), nullptr);

  withAnimation(Animation::linear(1), [&] { harness.graph.setRoot(Panel{false}); });
  harness.refresh();
  // The new root no longer has the panel, yet its node must stay, marked as removing, so that
  // there is something to fade out.
  ASSERT_NE(harness.graph.findByIdentifier("panel"), nullptr);
  EXPECT_TRUE(harness.graph.findByIdentifier("panel")->removing);
  harness.clock->advance(0.5);
  EXPECT_TRUE(harness.graph.tick());
  EXPECT_DOUBLE_EQ(firstOf(harness.graph.displayList(), DisplayItem::Kind::pushOpacity)->amount, 0.5);
  harness.clock->advance(0.5);
  harness.graph.tick();
  // Only when the removal has run its full second does the node leave the graph.
  EXPECT_EQ(harness.graph.findByIdentifier("panel"), nullptr);
}

TEST(Transitions, UnderReducedMotionAMoveBecomesAPlainFade) {
  struct Banner {
    bool shown;
    bool operator==(const Banner&) const = default;
    AnyView body() const {
      return VStack({If(shown, Text("Error").transition(Transition::move(Edge::top).combined(Transition::opacity())))})
          .motionPreference({.reduceMotion = true});
    }
  };
  GraphHarness harness(Banner{false});
  withAnimation(Animation::easeOut(0.2), [&] { harness.graph.setRoot(Banner{true}); });
  harness.refresh();
  const auto list = harness.graph.displayList();
  // The very first frame would show the move at its furthest, so a transform would appear here if
  // it were still used. Only the fade remains, starting at 0.
  EXPECT_EQ(firstOf(list, DisplayItem::Kind::pushTransform), nullptr);
  EXPECT_DOUBLE_EQ(firstOf(list, DisplayItem::Kind::pushOpacity)->amount, 0);
}

TEST(Transactions, WithoutAnAnimationChangesShowAtOnce) {
  GraphHarness harness(Fader{false});
  harness.graph.setRoot(Fader{true});
  harness.refresh();
  // The same change as in the tests above but with no transaction: nothing is left running, and
  // the clock need not move.
  EXPECT_FALSE(harness.graph.isAnimating());
  EXPECT_DOUBLE_EQ(firstOf(harness.graph.displayList(), DisplayItem::Kind::pushOpacity)->amount, 0.5);
}

}  // namespace
}  // namespace kivo::ui_core
