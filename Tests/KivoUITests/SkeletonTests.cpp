// Skeleton placeholders: paragraph heights and line widths, block frames and fills, the shimmer's
// sweep where motion is allowed, and their absence from the accessibility tree.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KivoUI/Content/AppSkeleton.hpp"
#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ViewTreeSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using test::hex;

// The expected heights follow n × 10 + (n − 1) × 6: three lines give 30 + 12 = 42, and one line
// gives 10 with no spacing. No lines must give 0, where the bare formula would give −6.
TEST(Skeleton, AParagraphIsItsLinesAndSpacingsHighAndClampsItsWidths) {
  struct Height {
    std::vector<double> widths;
    double expected;
  };
  for (const Height& c : {Height{{}, 0}, Height{{0.5}, 10}, Height{{1, 0.8, 0.4}, 42}}) {
    SCOPED_TRACE(c.widths.size());
    EXPECT_DOUBLE_EQ((AppSkeletonText{c.widths, 10, 6, false}.height()), c.expected);
  }
  struct Fraction {
    double given, clamped;
  };
  // Fractions outside 0...1 go to the nearer end, and infinity to 1. NaN needs its own case: it
  // compares false with both bounds, so a plain min/max test could let it through into the layout.
  for (const Fraction& c : {Fraction{1.4, 1}, Fraction{-0.2, 0}, Fraction{0.35, 0.35},
                            Fraction{std::numeric_limits<double>::quiet_NaN(), 0},
                            Fraction{std::numeric_limits<double>::infinity(), 1}}) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(AppSkeletonText::clampedFraction(c.given), c.clamped);
  }
}

// Appends in pre-order, a node before its children and siblings in order, so the indexes used
// below follow the order of the views in the stack. The pointers are borrowed from the graph's
// tree and must not outlive its nodes.
void collectShapes(const ui_core::Node& node, std::vector<const ui_core::Node*>& shapes) {
  if (node.kind == ui_core::NodeKind::shape) shapes.push_back(&node);
  for (const auto& child : node.children) collectShapes(*child, shapes);
}

TEST(Skeleton, LinesAndBlocksTakeTheirFramesAndFillsAndStayOutOfTheAccessibilityTree) {
  platform::async::ScopedMainActor main;
  const UIThemePtr theme = test::themeOf(ThemeAppearanceKind::light, "112233");
  test::StoreScope scope(theme);
  ui_core::ViewGraph graph(ui_core::VStack(
      {ui_core::AnyView(AppSkeletonText{{1.4, -0.2, 0.5, std::numeric_limits<double>::quiet_NaN()}, 10, 6, false}),
       ui_core::AnyView(AppSkeletonBlock(std::nullopt, 24, AppSkeletonShape::circle(), std::nullopt, false)),
       ui_core::AnyView(AppSkeletonBlock(std::nullopt, 12, AppSkeletonShape::capsule(), hex("FF0000"), false)),
       ui_core::Text("Loaded").accessibilityIdentifier("loaded")},
      {.alignment = ui_core::HorizontalAlignment::leading, .spacing = 0}));
  graph.layout({200, 300});
  std::vector<const ui_core::Node*> shapes;
  collectShapes(graph.root(), shapes);
  // Four lines, the circle and the capsule; the text is no shape. The assertion stops the test
  // here, so the fixed indexes below never run past the end.
  ASSERT_EQ(shapes.size(), 6u);
  // Each is the clamped fraction of the 200 points offered: 1.4 becomes 1 and gives 200, −0.2
  // gives 0, 0.5 gives 100 and NaN gives 0.
  const double lineWidths[] = {200, 0, 100, 0};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(shapes[i]->frame().width, lineWidths[i]);
    EXPECT_DOUBLE_EQ(shapes[i]->frame().height, 10);
    EXPECT_DOUBLE_EQ(shapes[i]->frame().minY() - shapes[0]->frame().minY(), i * 16.0);  // an empty line still takes its height and spacing
    if (lineWidths[i] > 0) {
      EXPECT_DOUBLE_EQ(shapes[i]->frame().minX(), 0);
    }
    EXPECT_EQ(shapes[i]->payloadAs<ui_core::ShapeSpec>()->outline, ui_core::ShapeOutline::roundedRectangle(3));
    EXPECT_EQ(shapes[i]->payloadAs<ui_core::ShapeSpec>()->fill, ui_core::Paint(theme->textSecondary().withOpacity(0.13)));
  }
  // The paragraph is 4 × 10 + 3 × 6 high; the circle is a square of its height; the capsule spans the width.
  EXPECT_DOUBLE_EQ(shapes[4]->frame().minY() - shapes[0]->frame().minY(), 58);
  // No width was given, yet the circle doesn't fill the 200 points as the capsule does.
  EXPECT_EQ(shapes[4]->frame().size(), (ui_core::Size{24, 24}));
  EXPECT_DOUBLE_EQ(shapes[5]->frame().width, 200);
  // A colour passed to the block replaces the theme's faded text colour.
  EXPECT_EQ(shapes[5]->payloadAs<ui_core::ShapeSpec>()->fill, ui_core::Paint(hex("FF0000")));
  // Only the real text is left for assistive technologies.
  const ui_core::AccessibilityElement tree = graph.accessibilityTree();
  // Groups count for nothing themselves but are still searched, so a placeholder exposed with
  // another role at any depth would raise the total above 1. The lambda calls itself, hence the
  // named std::function captured by reference.
  std::function<int(const ui_core::AccessibilityElement&)> count = [&](const ui_core::AccessibilityElement& e) {
    int n = e.role == ui_core::AccessibilityRole::group ? 0 : 1;
    for (const auto& child : e.children) n += count(child);
    return n;
  };
  EXPECT_EQ(count(tree), 1);
}

TEST(Skeleton, AnActiveBlockSweepsItsBandOnlyWhereMotionIsAllowed) {
  platform::async::ScopedMainActor main;
  struct Case {
    bool active;
    bool reduced;
    bool sweeps;
  };
  for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << "active " << c.active << " reduced " << c.reduced);
    ui_core::EnvironmentValues environment;
    environment.motionPreference.reduceMotion = c.reduced;
    ui_core::ViewGraph graph(ui_core::AnyView(AppSkeletonBlock(120, 16, AppSkeletonShape::rectangle(), std::nullopt, c.active)),
                             environment);
    auto clock = std::make_shared<ui_core::ManualAnimationClock>();
    graph.setClock(clock);
    // The order matters: the first layout puts the block in place, the queued main-actor work then
    // runs, and the second update and layout bring its effects into the tree before that is
    // searched.
    graph.layout({200, 100});
    main.runUntilIdle();
    graph.update();
    graph.layout({200, 100});
    bool masked = false;
    std::function<void(const ui_core::Node&)> look = [&](const ui_core::Node& node) {
      masked = masked || node.kind == ui_core::NodeKind::mask;
      for (const auto& child : node.children) look(*child);
    };
    look(graph.root());
    // Reduced motion doesn't remove the mask: the active, reduced case has it and still must not
    // tick.
    EXPECT_EQ(masked, c.active);  // the band, masked to the block, only while active
    clock->advance(0.4);
    EXPECT_EQ(graph.tick(), c.sweeps);
    clock->advance(10);  // and again and again
    // At 10.4 in total, a sweep that ran only once or a few times would probably have ended, so a
    // true result here stands for repetition.
    EXPECT_EQ(graph.tick(), c.sweeps);
  }
}

}  // namespace
}  // namespace kivo::kivo_ui
