// The library's small modifiers laid out in a graph: where each edge divider lands, the shadow of
// each level, the hover scale with motion allowed and reduced, and the minimum-size placeholder.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/AppViewModifiers.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ViewTreeSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using ui_core::AnyView;
using ui_core::Node;

// Visits a node before its children, and the children in their stored order. The divider test
// relies on this, because it compares positions in the list.
void collect(const Node& node, const std::function<void(const Node&)>& visit) {
  visit(node);
  for (const auto& child : node.children) collect(*child, visit);
}

// The edge each divider of the laid-out view touches, in the order they were overlaid.
std::vector<std::string> dividerEdges(const AnyView& view) {
  // Laid out at 200 by 100, so the edges lie at x 0 and 200 and at y 0 and 100, which the tests
  // below compare with exactly.
  ui_core::ViewGraph graph(view);
  graph.layout({200, 100});
  std::vector<std::string> edges;
  collect(graph.root(), [&](const Node& node) {
    // A node may have no view type, so that is checked before the type is compared.
    if (!node.viewType || *node.viewType != typeid(AppDivider)) return;
    const auto& frame = node.frame();
    // A divider counts for an edge only if it spans the full length and touches that side; its
    // thickness doesn't matter. One that fits no edge is still recorded, so a misplaced divider
    // fails the comparison instead of vanishing from the list.
    if (frame.width == 200 && frame.y == 0) edges.push_back("top");
    else if (frame.width == 200 && frame.maxY() == 100) edges.push_back("bottom");
    else if (frame.height == 100 && frame.x == 0) edges.push_back("leading");
    else if (frame.height == 100 && frame.maxX() == 200) edges.push_back("trailing");
    else edges.push_back("elsewhere");
  });
  return edges;
}

TEST(EdgeDividers, EachModifierOverlaysItsDividersOnItsEdgesInOrder) {
  test::StoreScope scope(std::make_shared<KivoDefaultTheme>());
  using Modifier = AnyView (*)(AnyView);
  const struct {
    const char* name;
    Modifier modifier;
    std::vector<std::string> edges;
  } cases[] = {
      {"top", appTopDivider, {"top"}},
      {"bottom", appBottomDivider, {"bottom"}},
      {"leading", appLeadingDivider, {"leading"}},
      {"trailing", appTrailingDivider, {"trailing"}},
      {"leading and trailing", appLeadingAndTrailingDividers, {"leading", "trailing"}},
      {"top and bottom", appTopAndBottomDividers, {"top", "bottom"}},
      {"all four", appEdgeDividers, {"top", "bottom", "leading", "trailing"}},
  };
  // The lists are compared in order, so overlaying the right dividers in another order fails too.
  for (const auto& c : cases) {
    // The box has exactly the size dividerEdges lays out. A smaller one would leave its dividers
    // away from the outer edges, and they would be reported as elsewhere.
    const AnyView box = ui_core::Fill(clearColor).frame(200, 100);
    // The first divider overlaid is the innermost, met first.
    EXPECT_EQ(dividerEdges(c.modifier(box)), c.edges) << c.name;
  }
}

TEST(Shadows, EachShorthandCastsTheShadowOfItsLevel) {
  using Modifier = AnyView (*)(AnyView);
  const struct {
    Modifier modifier;
    ui_core::ShadowStyle shadow;
  } cases[] = {
      {appShadowNone, {clearColor, 0, 0, 0}},
      {appShadowXs, {blackColor.withOpacity(0.02), 2, 0, 1}},
      {appShadowSm, {blackColor.withOpacity(0.04), 4, 0, 2}},
      {appShadowMd, {blackColor.withOpacity(0.06), 6, 0, 3}},
      {appShadowLg, {blackColor.withOpacity(0.10), 8, 0, 4}},
      {appShadowXl, {blackColor.withOpacity(0.15), 12, 0, 6}},
      {appShadowXxl, {blackColor.withOpacity(0.20), 16, 0, 8}},
      {appShadowXxxl, {blackColor.withOpacity(0.25), 20, 0, 10}},
  };
  for (const auto& c : cases) {
    ui_core::ViewGraph graph(c.modifier(ui_core::Fill(clearColor).frame(10, 10)));
    graph.layout({50, 50});
    // Gathers the shadows of the whole tree, and the comparison with a one-element list rejects a
    // missing shadow as well as a doubled one. The level without a shadow is expected to add a
    // clear one. The radius labels a failure, as no two rows share it.
    std::vector<ui_core::ShadowStyle> shadows;
    collect(graph.root(), [&](const Node& node) {
      for (const auto& effect : node.effects)
        if (effect.kind == ui_core::Effect::Kind::shadow) shadows.push_back(effect.shadow);
    });
    EXPECT_EQ(shadows, std::vector<ui_core::ShadowStyle>{c.shadow}) << c.shadow.radius;
  }
}

TEST(HoverScale, ScalesWhileThePointerIsOverTheViewOnlyWhereMotionIsAllowed) {
  platform::async::ScopedMainActor main;
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "motion allowed");
    ui_core::EnvironmentValues environment;
    // Reduced motion comes in through the environment, as a system setting would, and not as an
    // argument of the modifier.
    environment.systemReduceMotion = reduced;
    ui_core::ViewGraph graph(
        appHoverScale(ui_core::Fill(clearColor).frame(40, 40), 1.1, 0.2).accessibilityIdentifier("scaled"), environment);
    // Time moves only when the test advances it, so the outcome doesn't depend on how fast the
    // machine is.
    auto clock = std::make_shared<ui_core::ManualAnimationClock>();
    graph.setClock(clock);
    graph.layout({100, 100});
    // Searches from the identified node downwards, since the effect may sit on a node inside it. A
    // view without any scale effect reads as 1, and if there are several the last one met counts.
    const auto scale = [&] {
      double shown = 1;
      collect(*graph.findByIdentifier("scaled"), [&](const Node& node) {
        for (const auto& effect : node.effects)
          if (effect.kind == ui_core::Effect::Kind::scale) shown = effect.x;
      });
      return shown;
    };
    EXPECT_DOUBLE_EQ(scale(), 1);
    graph.pointerMoved({50, 50});
    // The hover takes effect in steps: queued work runs, the graph updates, and a new layout
    // follows. Only then does the clock advance, so the animation is already under way when time
    // passes.
    main.runUntilIdle();
    graph.update();
    graph.layout({100, 100});
    // A quarter of the 0.2 s has passed, so the tick must report a running animation where motion
    // is allowed. With reduced motion there is nothing to run.
    clock->advance(0.05);
    EXPECT_EQ(graph.tick(), !reduced);  // eased over 0.2 s, or not at all
    // Now 1.05 s in, well past the end, so the scale has settled at its final value.
    clock->advance(1);
    graph.tick();
    EXPECT_DOUBLE_EQ(scale(), reduced ? 1 : 1.1);
  }
}

TEST(LayoutModifiers, PlaceholderMinimumsVisibilityAndScrollInsets) {
  // The placeholder grows with its container but never reports less than 320 by 240.
  for (const auto& [offered, expected] : {std::pair{ui_core::Size{100, 100}, ui_core::Size{320, 240}},
                                          std::pair{ui_core::Size{800, 600}, ui_core::Size{800, 600}}}) {
    // Offered 100 by 100, the placeholder overflows to 320 by 240; offered 800 by 600, it fills
    // all of it.
    ui_core::ViewGraph graph(AnyView(ContentLayout{}).accessibilityIdentifier("placeholder"));
    graph.layout(offered);
    EXPECT_EQ(graph.findByIdentifier("placeholder")->frame().size(), expected);
  }
  const AnyView box = ui_core::Fill(clearColor).frame(30, 30).accessibilityIdentifier("box");
  // An invisible view must be absent from the graph, not merely transparent, so the search finds
  // nothing.
  for (const bool visible : {false, true}) {
    ui_core::ViewGraph graph(appVisible(box, visible));
    graph.layout({100, 100});
    EXPECT_EQ(graph.findByIdentifier("box") != nullptr, visible);
  }
  // The change only has to make the view unequal to the box. When the condition doesn't call for
  // it, the result must equal the box itself, with no wrapper left around it.
  const auto flipped = [](AnyView view) { return view.opacity(0.5); };
  EXPECT_EQ(appIf(box, false, flipped), box);
  EXPECT_EQ(appUnless(box, true, flipped), box);
  EXPECT_NE(appIf(box, true, flipped), box);

  // A scroll container adds the insets it is given, and none without them.
  for (const auto& [insets, x] : {std::pair{std::optional<ui_core::EdgeInsets>{}, 0.0},
                                  std::pair{std::optional(ui_core::EdgeInsets{4, 12, 4, 12}), 12.0}}) {
    // Takes all the width it is offered, so its left edge shows the inset. A narrower view could
    // be shifted by alignment as well.
    const AnyView wide =
        ui_core::Fill(clearColor).frame(ui_core::FlexibleFrame{.maxWidth = ui_core::infinity, .minHeight = 30}).accessibilityIdentifier("wide");
    ui_core::ViewGraph graph(appScrollContainer(wide, {false, true}, true, insets));
    graph.layout({200, 200});
    // Measured from the root's own origin. The horizontal inset of 12 differs from the vertical 4,
    // so swapping the two axes would give 4 and fail.
    EXPECT_DOUBLE_EQ(graph.findByIdentifier("wide")->frame().x - graph.root().frame().x, x);
  }
}

}  // namespace
}  // namespace kivo::kivo_ui
