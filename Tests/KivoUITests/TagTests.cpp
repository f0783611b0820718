// Tags and role badges: the look of each emphasis at rest and hovered, and hovering a chip in a
// laid-out graph on a manual clock, with motion allowed and reduced.

#include <gtest/gtest.h>

#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ViewTreeSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using test::ancestor;
using test::hex;

// A look at rest carries a shadow too, in the tag's own colour at zero opacity and with zero
// measures. Hovering therefore moves between two shadows of one hue: for the accent style the
// opacity goes from 0 to 0.20 and the measures from 0, 0, 0 to 8, 0, 3.
TEST(Tag, EachEmphasisHasItsLookAtRestAndHovered) {
  const UIThemePtr theme = test::themeOf(ThemeAppearanceKind::light, "112233");
  const Color p = theme->primary(), s = theme->textSecondary(), t = theme->textPrimary();
  using Look = AppTag::Look;
  using ui_core::ShadowStyle;
  struct Case {
    AppTag::Style style;
    bool hovered;
    Look look;
  };
  const Case cases[] = {
      {AppTag::Style::accent, false, Look{t, p.withOpacity(0.14), p.withOpacity(0.25), ShadowStyle{p.withOpacity(0), 0, 0, 0}}},
      {AppTag::Style::accent, true, Look{t, p.withOpacity(0.22), p.withOpacity(0.40), ShadowStyle{p.withOpacity(0.20), 8, 0, 3}}},
      {AppTag::Style::subtle, false, Look{s, s.withOpacity(0.10), hex("FFFFFF", 0.06), ShadowStyle{s.withOpacity(0), 0, 0, 0}}},
      {AppTag::Style::subtle, true, Look{s, s.withOpacity(0.16), s.withOpacity(0.20), ShadowStyle{s.withOpacity(0.16), 8, 0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.style) << " hovered " << c.hovered);
    EXPECT_EQ(AppTag::look(*theme, c.style, c.hovered), c.look);
  }
  // The subtle outline at rest is the same white in a dark theme.
  EXPECT_EQ(AppTag::look(KivoDefaultTheme(), AppTag::Style::subtle, false).border, hex("FFFFFF", 0.06));
}

// What a chip shows: its fill, its scale and shadow effects and its title stack, found below `chip`.
struct Shown {
  std::optional<Color> fill;
  // The scale stays 1 when no scale effect is found, so a chip without the effect and a chip
  // scaled by 1 give the same result.
  double scale = 1;
  ui_core::ShadowStyle shadow;
  const ui_core::Node* stack = nullptr;
};
// Walks the tree parent first. A deeper scale or shadow replaces one found higher up, while the
// fill and the stack keep the first match, the outermost one. The background's second child must
// be a shape filled with a plain colour, because std::get throws for another kind of paint.
void collect(const ui_core::Node& node, Shown& shown) {
  for (const auto& effect : node.effects) {
    if (effect.kind == ui_core::Effect::Kind::scale) shown.scale = effect.x;
    if (effect.kind == ui_core::Effect::Kind::shadow) shown.shadow = effect.shadow;
  }
  if (node.kind == ui_core::NodeKind::background && !shown.fill)
    shown.fill = std::get<Color>(*node.children.at(1)->payloadAs<ui_core::ShapeSpec>()->fill);
  if (node.kind == ui_core::NodeKind::hstack && !shown.stack) shown.stack = &node;
  for (const auto& child : node.children) collect(*child, shown);
}

// The expected looks come from AppTag::look, whose values the table test above pins down. This
// test covers the way from pointer to drawn chip: hover the badge, let the animation end, compare,
// then leave again, with the tag beside it as the chip that must not react.
TEST(Tag, HoveringStrengthensTheChipAndScalesItOnlyWhereMotionIsAllowed) {
  platform::async::ScopedMainActor main;
  const UIThemePtr theme = test::themeOf(ThemeAppearanceKind::light, "112233");
  test::StoreScope scope(theme);
  const AppTag::Look rest = AppTag::look(*theme, AppTag::Style::accent, false);
  const AppTag::Look hovered = AppTag::look(*theme, AppTag::Style::accent, true);
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "motion allowed");
    ui_core::EnvironmentValues environment;
    environment.systemReduceMotion = reduced;
    // A role badge is the tag of its emphasis, without a symbol; two chips hover independently.
    ui_core::ViewGraph graph(
        ui_core::HStack({ui_core::AnyView(AppTag("Beta", "star", AppTag::Style::accent)).accessibilityIdentifier("tag"),
                         ui_core::AnyView(AppRoleBadge{"assistant", AppRoleBadge::Style::accent}).accessibilityIdentifier("badge")},
                        {.spacing = 40}),
        environment);
    // Time in this graph moves by advance() alone, so the test can stop in the middle of an
    // animation without waiting. The clock is set before the first layout and before the hover
    // starts anything.
    auto clock = std::make_shared<ui_core::ManualAnimationClock>();
    graph.setClock(clock);
    graph.layout({300, 100});
    // Reads the chip anew at each call. The stack pointer in the result points into the graph's
    // own nodes, so it is used before the pointer moves and the graph updates.
    auto shown = [&](const char* id) {
      Shown result;
      collect(*graph.findByIdentifier(id), result);
      return result;
    };
    const Shown before = shown("badge");
    ASSERT_TRUE(before.stack);
    ASSERT_EQ(before.stack->children.size(), 1u);  // the title alone: no symbol, no leading gap
    // The text may sit below wrapper nodes, so the loop follows first children until it meets a
    // text payload or a node without children. The assertion after it tells the two endings apart.
    const ui_core::Node* title = before.stack->children[0].get();
    while (!title->payloadAs<ui_core::TextSpec>() && !title->children.empty()) title = title->children[0].get();
    ASSERT_TRUE(title->payloadAs<ui_core::TextSpec>());
    EXPECT_EQ(title->payloadAs<ui_core::TextSpec>()->text, "assistant");
    EXPECT_EQ(title->payloadAs<ui_core::TextSpec>()->lineLimit, 1);
    EXPECT_EQ(shown("tag").stack->children.size(), 2u);
    EXPECT_EQ(before.fill, rest.fill);
    EXPECT_EQ(before.scale, 1);
    EXPECT_EQ(before.shadow, rest.shadow);

    // The frame is a copy, so it still serves for the move away from the badge after the graph has
    // been updated in between.
    const ui_core::Rect frame = graph.findByIdentifier("badge")->frame();
    graph.pointerMoved({frame.midX(), frame.midY()});
    main.runUntilIdle();
    graph.update();
    graph.layout({300, 100});
    // 0.05 s is a third of the way through the 0.15 s easing, so tick() still reports a running
    // animation. With reduced motion nothing is left to animate and it returns false.
    clock->advance(0.05);
    EXPECT_EQ(graph.tick(), !reduced);  // eased over 0.15 s, or at once
    // A further second takes the clock well past the end, so the values read next are the final
    // ones and not a blend.
    clock->advance(1);
    graph.tick();
    const Shown over = shown("badge");
    EXPECT_EQ(over.fill, hovered.fill);
    EXPECT_EQ(over.shadow, hovered.shadow);  // the shadow shows with reduced motion too
    EXPECT_DOUBLE_EQ(over.scale, reduced ? 1 : 1.006);
    EXPECT_EQ(shown("tag").fill, rest.fill);

    // Leaving restores the look at rest.
    graph.pointerMoved({frame.maxX() + 200, frame.midY()});
    main.runUntilIdle();
    graph.update();
    graph.layout({300, 100});
    clock->advance(1);
    graph.tick();
    EXPECT_EQ(shown("badge").fill, rest.fill);
    EXPECT_EQ(shown("badge").shadow, rest.shadow);
    EXPECT_DOUBLE_EQ(shown("badge").scale, 1);
  }
}

// Searches depth first for a node with exactly this text and returns its width, or -1 when the
// subtree has none. The test for zero or more lets a match of zero width count as found.
double textWidth(const ui_core::Node& node, const std::string& text) {
  if (const auto* spec = node.payloadAs<ui_core::TextSpec>(); spec && spec->text == text) return node.frame().width;
  for (const auto& child : node.children)
    if (const double width = textWidth(*child, text); width >= 0) return width;
  return -1;
}

// The reference is the same word laid out alone in the caption2 font. An equal width means that
// neither the symbol nor the neighbouring chip squeezed the title.
TEST(Tag, ASymbolBesideTheTitleLeavesItWhole) {
  platform::async::ScopedMainActor main;
  ui_core::ViewGraph pair(ui_core::HStack({ui_core::AnyView(AppTag("beta", "star", AppTag::Style::accent)),
                                           ui_core::AnyView(AppTag("local", std::nullopt, AppTag::Style::subtle))},
                                          {.spacing = 6}));
  pair.layout({300, 100});
  ui_core::ViewGraph alone(ui_core::Text("beta").font(DesignTokens::Typography::caption2));
  alone.layout({300, 100});
  EXPECT_EQ(textWidth(pair.root(), "beta"), textWidth(alone.root(), "beta"));
}

}  // namespace
}  // namespace kivo::kivo_ui
