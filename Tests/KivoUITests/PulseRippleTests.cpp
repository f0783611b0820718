// The pulse ripple: its still look, its endless animation whatever the motion preference, and
// clicks passing through it.

#include <gtest/gtest.h>

#include "KivoUI/Content/PulseRipple.hpp"
#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/DisplayList.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ViewTreeSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using test::hex;

TEST(PulseRipple, GrowsAndFadesForeverWhateverTheMotionPreferenceAndLetsClicksThrough) {
  platform::async::ScopedMainActor main;
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "motion allowed");
    ui_core::EnvironmentValues environment;
    environment.systemReduceMotion = reduced;
    environment.motionPreference.disableAnimations = reduced;
    int clicks = 0;
    ui_core::ViewGraph graph(ui_core::ZStack({ui_core::Button(ui_core::Rectangle(hex("FFFFFF")), [&] { ++clicks; }),
                                              ui_core::AnyView(PulseRipple{hex("0A84FF")})}),
                             environment);
    auto clock = std::make_shared<ui_core::ManualAnimationClock>();
    graph.setClock(clock);
    graph.layout({100, 60});
    // Still: a circle of the offered size at 0.3, shown at 0.5.
    const ui_core::Node* circle = nullptr;
    std::function<void(const ui_core::Node&)> find = [&](const ui_core::Node& node) {
      if (node.kind == ui_core::NodeKind::shape && node.payloadAs<ui_core::ShapeSpec>()->outline == ui_core::ShapeOutline::circle())
        circle = &node;
      for (const auto& child : node.children) find(*child);
    };
    find(graph.root());
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->frame().size(), (ui_core::Size{100, 60}));
    EXPECT_EQ(circle->payloadAs<ui_core::ShapeSpec>()->fill, ui_core::Paint(hex("0A84FF", 0.3)));
    // Shown, it animates, and keeps animating long after one cycle.
    main.runUntilIdle();
    graph.update();
    graph.layout({100, 60});
    // The disc's scale part-way through a cycle: grown, but not yet to 1.8.
    auto scale = [&] {
      double shown = 1;
      for (const auto& item : graph.displayList().items)
        if (item.kind == ui_core::DisplayItem::Kind::pushTransform) shown = item.transform.a;
      return shown;
    };
    clock->advance(0.5);
    EXPECT_TRUE(graph.tick());
    EXPECT_GT(scale(), 1.05);
    EXPECT_LT(scale(), 1.8);
    clock->advance(30.25);  // many cycles later, part-way through another
    EXPECT_TRUE(graph.tick());
    EXPECT_GT(scale(), 1.05);
    EXPECT_LT(scale(), 1.8);
    graph.pointerPressed({50, 30});
    graph.pointerReleased({50, 30});
    main.runUntilIdle();
    EXPECT_EQ(clicks, 1);
  }
}

}  // namespace
}  // namespace kivo::kivo_ui
