/*
 * Pins down the constants and small decision functions behind the library's look and motion:
 * tokens, animations, transitions, popovers, gradients and shadows. Most checks compare a value
 * directly, while those about views lay them out in a graph and read the result from its nodes or
 * surfaces. Motion checks revolve around a preference with three flags, which decides whether a
 * slide, a hover scale or a shimmer runs or gives way to something still or a plain fade.
 * Theme-dependent values are read inside a scope that installs a light theme, since they follow
 * the active theme at the moment of the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "KivoUI/Foundation/AppSymbol.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "KivoUITests/ThemeTestSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using test::ActiveThemeScope;
using test::hex;

TEST(DesignTokens, MeasuresAndFonts) {
  // The sign is checked too, because isinf is also true of negative infinity.
  EXPECT_TRUE(std::isinf(DesignTokens::Radius::full) && DesignTokens::Radius::full > 0);
  EXPECT_EQ(DesignTokens::Spacing::insetsMd, (EdgeInsets{16, 16, 16, 16}));
  // Two names for one font: changing either alone fails here.
  EXPECT_EQ(DesignTokens::Typography::footnote, DesignTokens::Typography::footnoteAlternate);
  EXPECT_EQ(DesignTokens::Typography::footnote, (Font{TextStyle::footnote, std::nullopt, FontDesign::standard}));
  EXPECT_EQ(DesignTokens::Typography::title2, (Font{TextStyle::title2, FontWeight::semibold, FontDesign::standard}));
  EXPECT_EQ(DesignTokens::Typography::footnoteMono, (Font{TextStyle::footnote, std::nullopt, FontDesign::monospaced}));
  EXPECT_EQ(AppTypography::caption2Mono, (Font{TextStyle::caption2, std::nullopt, FontDesign::monospaced}));
  EXPECT_EQ(AppTypography::subheadlineSemibold.weight, FontWeight::semibold);

  EXPECT_EQ(DesignTokens::Material::tint(ColorScheme::light), (Color{1, 1, 1, 0.6}));
  EXPECT_EQ(DesignTokens::Material::tint(ColorScheme::dark), (Color{0, 0, 0, 0.3}));
  // The glow scales the opacity the colour already has instead of replacing it: 0.5 becomes 0.5 *
  // 0.4 = 0.2.
  EXPECT_EQ(DesignTokens::Shadow::glowColor(hex("0A84FF", 0.5)), hex("0A84FF", 0.5 * 0.4));
  EXPECT_EQ(DesignTokens::Shadow::innerX, 0);
  // The inner opacity depends on the theme, so it is read under a light one, which stays active
  // until the test ends.
  ActiveThemeScope light(ThemeAppearanceKind::light);
  EXPECT_EQ(DesignTokens::Shadow::innerOpacity(), 0.2);
}

TEST(KivoMotion, NamedAnimationsAndScales) {
  EXPECT_EQ(KivoMotion::hover, Animation::easeOut(0.15));
  // Four names share one curve, so retiming any of them alone fails the test.
  for (const auto& animation :
       {KivoMotion::fade, KivoMotion::appear, KivoMotion::disappear, KivoMotion::easeOutStandard})
    EXPECT_EQ(animation, Animation::easeOut(0.2));
  EXPECT_EQ(KivoMotion::selection, KivoMotion::smooth);
  // Only the curve and damping of the press spring are fixed here; its other parameters can be
  // tuned without touching this test.
  EXPECT_EQ(KivoMotion::press.curve, Animation::Curve::interactiveSpring);
  EXPECT_EQ(KivoMotion::press.dampingFraction, 0.78);
  // Scales are compared by relation, not value: a press shrinks, and a row grows less on hover
  // than other content does.
  EXPECT_LT(KivoMotion::pressScale, 1);
  EXPECT_GT(KivoMotion::hoverScale, KivoMotion::rowHoverScale);
  EXPECT_EQ(AppSymbol::repeatAll, "repeat");
  EXPECT_EQ(AppSymbol::repeatOne, "repeat.1");
  EXPECT_EQ(AppSymbol::storefrontImage(), SymbolImage{"storefront"});
}

TEST(KivoMotion, AChangeRunsOnceAtOnceInsideItsTransaction) {
  int runs = 0;
  // Starts as an animation no call below uses, so finding it empty afterwards proves the closure
  // really overwrote it.
  std::optional<Animation> seen = Animation::linear(9);
  // Without an animation the change still has to run, and before the call returns, as the count is
  // read straight afterwards.
  KivoMotion::withOptionalAnimation(std::nullopt, [&] {
    ++runs;
    seen = currentTransactionAnimation();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, std::nullopt);

  // The nested call without an animation hides the outer one only while it runs. The outer
  // animation must be current again afterwards, so each call has to put back what it found instead
  // of clearing it.
  KivoMotion::withOptionalAnimation(KivoMotion::hover, [&] {
    ++runs;
    seen = currentTransactionAnimation();
    KivoMotion::withOptionalAnimation(std::nullopt, [&] { EXPECT_EQ(currentTransactionAnimation(), std::nullopt); });
    EXPECT_EQ(currentTransactionAnimation(), KivoMotion::hover);
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(seen, KivoMotion::hover);
  EXPECT_EQ(currentTransactionAnimation(), std::nullopt);

  // The exception has to reach the caller, and the transaction must still be closed on the way
  // out. Otherwise the press animation would stay current and apply to unrelated later changes.
  EXPECT_THROW(KivoMotion::withOptionalAnimation(KivoMotion::press, [] { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(currentTransactionAnimation(), std::nullopt);
}

TEST(KivoTransition, ReducedMotionFadesOnly) {
  const Transition fade = Transition::opacity();
  // The first half describes insertion and the second removal. Here both move along the top edge
  // and fade; in the two slide-ins below, removal has no edge and only fades, which makes them
  // asymmetric.
  const Transition topSlideFade{{Edge::top, true}, {Edge::top, true}};
  const Transition topSlideIn{{Edge::top, true}, {std::nullopt, true}};
  const Transition bottomSlideIn{{Edge::bottom, true}, {std::nullopt, true}};
  const KivoMotionPreference none;
  // The flags are, in order, reduced motion, animations disabled and list animations disabled.
  // Each of these preferences sets exactly one, so the table below shows the effect of each flag
  // by itself.
  const KivoMotionPreference reduce{true, false, false};
  const KivoMotionPreference noAnimations{false, true, false};
  const KivoMotionPreference noListAnimations{false, false, true};

  EXPECT_EQ(KivoTransition::topSlideFade(false), topSlideFade);
  EXPECT_EQ(KivoTransition::topSlideFade(true), fade);
  EXPECT_EQ(KivoTransition::topSlideIn(false), topSlideIn);
  EXPECT_TRUE(topSlideIn.isAsymmetric());
  EXPECT_EQ(KivoTransition::bottomSlideIn(false), bottomSlideIn);
  EXPECT_EQ(KivoTransition::slideIn(Edge::leading, false).insertion.moveEdge, Edge::leading);
  EXPECT_EQ(KivoTransition::slideIn(Edge::leading, true), fade);

  const struct {
    KivoMotionPreference preference;
    Transition topFade, topIn, bottomIn;
  } cases[] = {
      {none, topSlideFade, topSlideIn, bottomSlideIn},
      {reduce, fade, fade, fade},
      {noAnimations, fade, fade, fade},
      {noListAnimations, topSlideFade, topSlideIn, fade},  // only the list-like bottom slide minds it
  };
  // Every row goes through all three functions, so a flag that wrongly affects one of them shows
  // up even when the other two are right.
  for (const auto& c : cases) {
    EXPECT_EQ(KivoTransition::topSlideFade(c.preference), c.topFade);
    EXPECT_EQ(KivoTransition::topSlideIn(c.preference), c.topIn);
    EXPECT_EQ(KivoTransition::bottomSlideIn(c.preference), c.bottomIn);
  }
}

TEST(KivoTransition, TheViewOperationsGiveTheViewTheTransitionOfTheirStem) {
  const KivoMotionPreference noListAnimations{false, false, true};
  // Lays the view out inside a stack, finds the box by its identifier and climbs through its
  // parents to the nearest node with a transition. The climb is needed because the modifier wraps
  // the box, so the transition may sit on an outer node. The result is copied out before the graph
  // is destroyed, and is empty when no ancestor has one, which fails the comparison.
  const auto transitionOf = [](const ui_core::AnyView& view) {
    ui_core::ViewGraph graph(ui_core::VStack({view}));
    graph.layout({100, 100});
    const ui_core::Node* node = graph.findByIdentifier("moved");
    while (node && !node->transition) node = node->parent;
    return node ? std::optional(*node->transition) : std::nullopt;
  };
  const ui_core::AnyView box = ui_core::Fill(clearColor).frame(10, 10).accessibilityIdentifier("moved");
  // With list animations off, the top operations keep their slide and the bottom one falls back to
  // a fade, so these rows catch an operation wired to the wrong transition.
  const struct {
    ui_core::AnyView view;
    Transition expected;
  } cases[] = {
      {topSlideFadeTransition(box, false), KivoTransition::topSlideFade(false)},
      {topSlideFadeTransition(box, noListAnimations), KivoTransition::topSlideFade(false)},
      {topSlideInTransition(box, true), Transition::opacity()},
      {topSlideInTransition(box, noListAnimations), KivoTransition::topSlideIn(false)},
      {bottomSlideInTransition(box, false), KivoTransition::bottomSlideIn(false)},
      {bottomSlideInTransition(box, noListAnimations), Transition::opacity()},
      {slideInTransition(box, Edge::trailing, false), KivoTransition::slideIn(Edge::trailing, false)},
  };
  for (const auto& c : cases) EXPECT_EQ(transitionOf(c.view), c.expected);
}

TEST(CompatPopover, AttachesOverTheWholeViewWithTheTopArrowUnlessAnEdgeIsGiven) {
  // Declared before the graphs so that it outlives them.
  platform::async::ScopedMainActor main;
  // Each pair holds the edge asked for and the arrow edge expected: none gives top, leading stays
  // leading.
  for (const auto& [edge, shown] : {std::pair{std::optional<Edge>{}, Edge::top}, std::pair{std::optional(Edge::leading), Edge::leading}}) {
    ui_core::ViewGraph graph(compatPopover(ui_core::Fill(clearColor).frame(40, 20).accessibilityIdentifier("anchor"),
                                           ui_core::Binding<bool>::constant(true), popoverRectAnchor, edge,
                                           [] { return ui_core::Text("Details"); }));
    graph.layout({200, 100});
    // Runs the work queued on the main actor, so the presented surfaces are read only once it has
    // settled.
    main.runUntilIdle();
    const auto surfaces = graph.presentedSurfaces();
    // Asserts instead of expecting, because the next lines index the first surface and must not
    // run on an empty list.
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_EQ(surfaces[0].arrowEdge, shown);
    // The anchor must equal the view's whole frame, not a point or one of its edges.
    EXPECT_EQ(surfaces[0].anchor, graph.findByIdentifier("anchor")->frame());
  }
}

TEST(KivoMotionPreference, TheSystemFlagJoinsTheEnvironmentsPreference) {
  const KivoMotionPreference none;
  EXPECT_TRUE(none.allowsAnimations() && none.allowsListAnimations());
  // The system flag sets only the first field; the two flags from the environment pass through
  // unchanged.
  const auto reduced = effectiveMotionPreference(true, none);
  EXPECT_EQ(reduced, (KivoMotionPreference{true, false, false}));
  EXPECT_FALSE(reduced.allowsAnimations());
  // Disabling animations also rules out list animations, although the list flag was never set.
  const auto noAnimations = none.disablingAnimations(true);
  EXPECT_FALSE(noAnimations.allowsAnimations());
  EXPECT_FALSE(noAnimations.allowsListAnimations());
  // Each setter replaces its own flag and leaves the others alone. The inner false therefore
  // clears the outer true, while the list flag survives, giving {false, false, true}.
  const auto noLists =
      noAnimations.disablingListAnimations(true).disablingAnimations(false);  // nested settings compose
  EXPECT_EQ(noLists, (KivoMotionPreference{false, false, true}));
  EXPECT_TRUE(noLists.allowsAnimations());
  EXPECT_FALSE(noLists.allowsListAnimations());
  // A system flag that is off adds nothing to the preference.
  EXPECT_EQ(effectiveMotionPreference(false, noLists), noLists);

  // Hover scale and shimmer stop for reduced motion and disabled animations, not for list animations.
  const AppHoverScale hover{1.02, 0.3};
  EXPECT_EQ(hover.shownScale(true, noLists), 1.02);
  EXPECT_EQ(hover.hoverAnimation(noLists), Animation::easeOut(0.3));
  // Without the pointer over it the view rests at 1, even where motion is allowed.
  EXPECT_EQ(hover.shownScale(false, noLists), 1);
  for (const auto& still : {reduced, noAnimations}) {
    EXPECT_EQ(hover.shownScale(true, still), 1);
    // No animation at all, not one of zero length.
    EXPECT_EQ(hover.hoverAnimation(still), std::nullopt);
    EXPECT_FALSE(Shimmer::startsSweep(true, still));
  }
  EXPECT_TRUE(Shimmer::startsSweep(true, noLists));
  // An inactive shimmer stays still even when nothing restricts motion.
  EXPECT_FALSE(Shimmer::startsSweep(false, none));
  // The sweep starts over from the beginning each time instead of running back.
  EXPECT_TRUE(Shimmer::sweep.repeatsForever && !Shimmer::sweep.autoreverses);
}

TEST(AppTheme, GradientsAndShadowLevels) {
  EXPECT_EQ(AppTheme::gradient(AppTheme::GradientType::blue),
            LinearGradient::diagonal({AppTheme::Colors::gradientStart(), AppTheme::Colors::gradientEnd()}));
  EXPECT_EQ(AppTheme::gradient(AppTheme::GradientType::orange).colors, (std::vector{hex("f6d365"), hex("fda085")}));
  // The platform's blue and purple at 0.8, as the active theme's scheme shows them.
  EXPECT_EQ(AppTheme::gradient(AppTheme::GradientType::primary).colors,
            (std::vector{hex("0A84FF", 0.8), hex("BF5AF2", 0.8)}));
  {
    // The same call now gives 007AFF where it gave 0A84FF above, so the gradient must be resolved
    // on each call and not stored once. The braces end the scope before the shadow checks.
    ActiveThemeScope light(ThemeAppearanceKind::light);
    EXPECT_EQ(AppTheme::gradient(AppTheme::GradientType::primary).colors[0], hex("007AFF", 0.8));
  }
  // Even the level without a shadow returns a style, a clear one of radius 0. In the other levels
  // the last number is half the radius, as in 6 and 3 or 20 and 10.
  EXPECT_EQ(shadow(AppShadowLevel::none), (ShadowStyle{clearColor, 0, 0, 0}));
  EXPECT_EQ(shadow(AppShadowLevel::md), (ShadowStyle{{0, 0, 0, 0.06}, 6, 0, 3}));
  EXPECT_EQ(shadow(AppShadowLevel::xxxl), (ShadowStyle{{0, 0, 0, 0.25}, 20, 0, 10}));
}

}  // namespace
}  // namespace kivo::kivo_ui
