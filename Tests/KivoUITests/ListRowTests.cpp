// List rows: the colours by selection, accent and hover, and a row hovered and clicked in a
// laid-out graph on a manual clock.

#include <gtest/gtest.h>

#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ViewTreeSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using test::hex;

TEST(ListRow, SelectionWinsOverTheAccentWhichWinsOverHover) {
  const UIThemePtr theme = test::themeOf(ThemeAppearanceKind::light, "112233");
  const Color p = theme->primary(), s = theme->textSecondary(), a = hex("FF9F0A");
  using Look = AppListRow::Look;
  struct Case {
    bool selected;
    std::optional<Color> accent;
    bool hovered;
    Look look;
  };
  const Case cases[] = {
      {true, a, false, Look{p.withOpacity(0.12), p.withOpacity(0.3)}},
      {true, a, true, Look{p.withOpacity(0.12), p.withOpacity(0.3)}},  // a selected row keeps its colours
      {true, std::nullopt, true, Look{p.withOpacity(0.12), p.withOpacity(0.3)}},
      {false, a, false, Look{a.withOpacity(0.10), a.withOpacity(0.3)}},
      {false, a, true, Look{a.withOpacity(0.18), a.withOpacity(0.55)}},
      {false, std::nullopt, true, Look{s.withOpacity(0.08), s.withOpacity(0.14)}},
      {false, std::nullopt, false, Look{s.withOpacity(0.05), std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "selected " << c.selected << " accent " << c.accent.has_value() << " hovered " << c.hovered);
    EXPECT_EQ(AppListRow::look(*theme, c.selected, c.accent, c.hovered), c.look);
  }
}

struct Shown {
  std::optional<Color> fill;
  std::optional<ui_core::Rect> fillFrame;
  bool outlined = false;
  double scale = 1;
  ui_core::ShadowStyle shadow;
  bool button = false;
};
void collect(const ui_core::Node& node, Shown& shown) {
  for (const auto& effect : node.effects) {
    if (effect.kind == ui_core::Effect::Kind::scale) shown.scale = effect.x;
    if (effect.kind == ui_core::Effect::Kind::shadow) shown.shadow = effect.shadow;
  }
  if (node.kind == ui_core::NodeKind::button) shown.button = true;
  if (node.kind == ui_core::NodeKind::background && !shown.fill) {
    shown.fill = std::get<Color>(*node.children.at(1)->payloadAs<ui_core::ShapeSpec>()->fill);
    shown.fillFrame = node.children.at(1)->frame();
  }
  if (node.kind == ui_core::NodeKind::overlay) shown.outlined = true;
  for (const auto& child : node.children) collect(*child, shown);
}

TEST(ListRow, ARowSpansTheWidthHoversAndIsAButtonOnlyWithAnAction) {
  platform::async::ScopedMainActor main;
  const UIThemePtr theme = test::themeOf(ThemeAppearanceKind::light, "112233");
  test::StoreScope scope(theme);
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "motion allowed");
    ui_core::EnvironmentValues environment;
    environment.motionPreference.disableAnimations = reduced;
    int clicks = 0;
    ui_core::ViewGraph graph(
        ui_core::VStack({ui_core::AnyView(AppListRow(true, hex("FF9F0A"), [&] { ++clicks; },
                                                     ui_core::Text("Selected").accessibilityIdentifier("selected text")))
                             .accessibilityIdentifier("selected"),
                         ui_core::AnyView(AppListRow(false, std::nullopt, ui_core::Text("Plain")))
                             .accessibilityIdentifier("plain")},
                        {.spacing = 10}),
        environment);
    auto clock = std::make_shared<ui_core::ManualAnimationClock>();
    graph.setClock(clock);
    graph.layout({300, 200});
    auto shown = [&](const char* id) {
      Shown result;
      collect(*graph.findByIdentifier(id), result);
      return result;
    };
    auto settle = [&] {
      main.runUntilIdle();
      graph.update();
      graph.layout({300, 200});
      clock->advance(1);
      graph.tick();
    };
    const Shown selected = shown("selected");
    EXPECT_TRUE(selected.button);
    EXPECT_FALSE(shown("plain").button);
    EXPECT_FALSE(shown("plain").outlined);
    // Narrow content at the leading edge, inset 16 by 8, on a surface of the whole width.
    ASSERT_TRUE(selected.fillFrame);
    EXPECT_DOUBLE_EQ(selected.fillFrame->width, 300);
    const ui_core::Rect text = graph.findByIdentifier("selected text")->frame();
    EXPECT_DOUBLE_EQ(text.minX() - selected.fillFrame->minX(), 16);
    EXPECT_DOUBLE_EQ(text.minY() - selected.fillFrame->minY(), 8);
    EXPECT_DOUBLE_EQ(selected.fillFrame->maxY() - text.maxY(), 8);

    // Hovering the selected row keeps its colours; it takes the shadow, and the scale where motion is allowed.
    const ui_core::Rect row = *selected.fillFrame;
    graph.pointerMoved({row.maxX() - 4, row.midY()});  // the empty end of the row takes the pointer too
    main.runUntilIdle();
    graph.update();
    graph.layout({300, 200});
    clock->advance(0.05);
    EXPECT_EQ(graph.tick(), !reduced);
    settle();
    EXPECT_EQ(shown("selected").fill, theme->primary().withOpacity(0.12));
    EXPECT_DOUBLE_EQ(shown("selected").scale, reduced ? 1 : 1.004);
    EXPECT_EQ(shown("selected").shadow, (ui_core::ShadowStyle{blackColor.withOpacity(0.06), 8, 0, 3}));

    // The plain row takes the hover tint and outline when the pointer moves onto it.
    const ui_core::Rect plain = *shown("plain").fillFrame;
    graph.pointerMoved({plain.midX(), plain.midY()});
    settle();
    EXPECT_EQ(shown("plain").fill, theme->textSecondary().withOpacity(0.08));
    EXPECT_TRUE(shown("plain").outlined);
    EXPECT_DOUBLE_EQ(shown("selected").scale, 1);
    EXPECT_EQ(shown("selected").shadow.radius, 0);

    // A click on the row with an action calls it; one on the row without does nothing.
    graph.pointerPressed({row.maxX() - 4, row.midY()});
    graph.pointerReleased({row.maxX() - 4, row.midY()});
    graph.pointerPressed({plain.midX(), plain.midY()});
    graph.pointerReleased({plain.midX(), plain.midY()});
    main.runUntilIdle();
    EXPECT_EQ(clicks, 1);
  }
}

// A button inside a row takes the clicks on it, whatever outline the row shows (selected, accented,
// hovered or plain); a click elsewhere on the row still reaches the row's own action.
TEST(ListRow, AButtonInsideTheRowTakesItsOwnClicks) {
  platform::async::ScopedMainActor main;
  const UIThemePtr theme = test::themeOf(ThemeAppearanceKind::light, "112233");
  test::StoreScope scope(theme);
  struct Case {
    bool selected;
    std::optional<Color> accent;
    bool withAction;
  };
  for (const Case& c : {Case{false, std::nullopt, true}, Case{true, std::nullopt, true}, Case{false, hex("FF9F0A"), true},
                        Case{false, std::nullopt, false}}) {
    SCOPED_TRACE(testing::Message() << "selected " << c.selected << " accent " << c.accent.has_value() << " action " << c.withAction);
    int rowClicks = 0, innerClicks = 0;
    std::function<void()> action;
    if (c.withAction) action = [&] { ++rowClicks; };
    ui_core::AnyView content = ui_core::HStack({ui_core::Text("Rule").accessibilityIdentifier("title"), ui_core::Spacer(),
                                                ui_core::Button(ui_core::Text("Delete"), [&] { ++innerClicks; })
                                                    .accessibilityIdentifier("delete")});
    ui_core::ViewGraph graph(ui_core::AnyView(AppListRow(c.selected, c.accent, action, content)));
    graph.layout({300, 60});
    const auto click = [&](const char* id) {
      const ui_core::Rect frame = graph.findByIdentifier(id)->frame();
      const ui_core::Point at{frame.midX(), frame.midY()};
      graph.pointerMoved(at);  // hovered, the row shows its outline
      main.runUntilIdle();
      graph.update();
      graph.layout({300, 60});
      graph.pointerPressed(at);
      graph.pointerReleased(at);
      main.runUntilIdle();
    };
    click("delete");
    EXPECT_EQ(innerClicks, 1);
    EXPECT_EQ(rowClicks, 0);
    click("title");
    EXPECT_EQ(innerClicks, 1);
    EXPECT_EQ(rowClicks, c.withAction ? 1 : 0);
  }
}

}  // namespace
}  // namespace kivo::kivo_ui
