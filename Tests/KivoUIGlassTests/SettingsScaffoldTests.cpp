// The settings scaffolds on the node tree and the layout pass: margins, width limit and scrolling
// of the content scaffold, the plugin page's header and card style, the two row families' looks
// under hover, press and selection, the sidebar group, the toggle row's pager and the ring.

#include <gtest/gtest.h>

#include "GlassTestSupport.hpp"
#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Settings/AppSettingRow.hpp"
#include "KivoUI/Settings/AppSettingSection.hpp"
#include "KivoUI/Settings/AppSettingsContentScaffold.hpp"
#include "KivoUI/Settings/AppSettingsInputRows.hpp"
#include "KivoUI/Settings/AppSettingsPluginRows.hpp"
#include "KivoUI/Settings/AppSettingsScaffold.hpp"
#include "KivoUI/Settings/AppSettingsSidebar.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUI/Settings/PluginOnboardingPageView.hpp"
#include "KivoUI/Settings/PluginSettingsScaffold.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {
namespace {

using namespace ui_core;
using test::Harness;


// Builds each settings view in a Harness, which lays it out at a given size, then reads frames,
// fills, texts and symbols back from the node tree and sends pointer input to it. Expected colours
// come from the light theme that a StoreScope installs, or from the platform colours where a test
// has no scope. Views that write through a binding are wrapped in a small owner whose body holds
// the state, so a click shows up as changed text after the rebuild. Pure rules such as stepping,
// paging and percentages are checked as tables without a tree. Blocks made here have a fixed
// height and an identifier, which makes their frames easy to look up.
AnyView block(const char* id, double height) { return Rectangle(Color{0.5, 0.5, 0.5, 1}).frame(std::nullopt, height).accessibilityIdentifier(id); }

TEST(ContentScaffold, PinsAWidthLimitedColumnTopLeadingOnASurfaceOfTheWholeArea) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  const Color surface = KivoUIThemeStore::current()->surface();
  // Both modes share the same margins, width and surface; they differ in whether a scroll node
  // exists and in what follows the last element.
  for (const bool scrolls : {false, true}) {
    SCOPED_TRACE(scrolls ? "scrolling" : "fixed");
    Harness h(main,
              AnyView(AppSettingsContentScaffold{.scrollsContent = scrolls,
                                                 .maxContentWidth = 600,
                                                 .content = VStack({block("first", 40), block("last", 40)}, {.spacing = 0})}),
              {1000, 700});
    const Rect first = h.frame("first"), last = h.frame("last");
    EXPECT_EQ(first.x, 24);
    EXPECT_EQ(first.y, 24);  // short content sits at the top
    // The limit of 600 includes the 24 margin on either side, which leaves 552 for the content.
    EXPECT_EQ(first.width, 600 - 48);
    const auto fills = test::filledWith(h.graph.root(), surface);
    ASSERT_FALSE(fills.empty());
    // The surface spans all 1000 points although the column stops at 600, so the area beside the
    // column is painted too.
    EXPECT_EQ(fills.front()->frame().width, 1000);
    const auto scroll = test::ofKind(h.graph.root(), NodeKind::scroll);
    EXPECT_EQ(scroll.size(), scrolls ? 1u : 0u);
    // Scrolled content ends 24 below the last element; fixed content has no bottom margin.
    if (scrolls) {
      // With the two blocks this is 24 + 40 + 40 = 104 for the end of the last one, and 128 for
      // the scrolled height.
      EXPECT_EQ(scroll.front()->contentSize.height, last.maxY() + 24);
    }
  }
}

// The identifier sits on the block inside the card, not on the card, so the measured position
// includes the card's padding.
TEST(PluginSettingsScaffold, ShowsTheHeaderOnlyWhenAskedAndDrawsEveryCardSubtle) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  for (const bool header : {true, false}) {
    SCOPED_TRACE(header ? "header" : "no header");
    Harness h(main,
              AnyView(PluginSettingsScaffold{.title = ContentText::verbatim("Agent server"),
                                             .subtitle = ContentText::verbatim("Editors reach it over ACP"),
                                             .showHeader = header,
                                             .scrollsContent = false,
                                             .content = AnyView(AppCard{.style = AppCardStyle::glass, .content = block("card", 30)})}),
              {800, 600});
    EXPECT_EQ(test::texts(h.graph.root(), "Agent server").size(), header ? 1u : 0u);
    const auto subtitle = test::texts(h.graph.root(), "Editors reach it over ACP");
    ASSERT_EQ(subtitle.size(), header ? 1u : 0u);
    // The content follows the header 24 below it, or starts at the top margin.
    const Rect card = h.frame("card");
    if (header) {
      // A lower bound, because the card's own padding comes on top of the 24 gap between the
      // header and the card.
      EXPECT_GE(card.y, subtitle.front()->frame().maxY() + 24);
    } else {
      EXPECT_EQ(card.y, 24 + 16);
    }  // the margin, then the card's own padding
    // The glass card asked for material; the page's override draws it subtle, without.
    EXPECT_TRUE(test::ofKind(h.graph.root(), NodeKind::material).empty());
  }
}

// Fill and border are chosen separately. The fill takes highlight first, then selection, then
// hover. The border ignores highlight and takes selection, then hover. A highlighted row under the
// pointer therefore has the highlight fill with the hover border, and a plain row has no border at
// all.
TEST(SettingsScaffoldRow, FillAndBorderFollowHighlightThenSelectionThenHover) {
  const UIThemePtr theme = test::lightTheme();
  using Kind = AppSurfaceStyle::Kind;
  using Look = AppSettingsRow::Look;
  const Color p = theme->primary(), s = theme->textSecondary();
  struct Case {
    bool selected, highlighted, hovered;
    Look look;
  };
  const Case cases[] = {
      {false, false, false, {AppSurfaceStyle::of(Kind::listRow), std::nullopt}},
      {false, false, true, {AppSurfaceStyle::of(Kind::listRowHover), s.withOpacity(0.14)}},
      {true, false, true, {AppSurfaceStyle::of(Kind::listRowSelected), p.withOpacity(0.32)}},
      {false, true, true, {AppSurfaceStyle::custom(p.withOpacity(0.06)), s.withOpacity(0.14)}},
      {true, true, false, {AppSurfaceStyle::custom(p.withOpacity(0.06)), p.withOpacity(0.32)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selected << c.highlighted << c.hovered);
    // The look is computed from the theme and three flags alone, so the whole table runs without a
    // tree or a main actor.
    EXPECT_EQ(AppSettingsRow::look(*theme, c.selected, c.highlighted, c.hovered), c.look);
  }
}

TEST(SettingsScaffoldRow, FillsTheWidthAndGrowsUnderThePointerOnlyWhereMotionIsAllowed) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  // The expected hover fill is the secondary text colour at 0.08, fainter than the 0.14 the hover
  // border uses.
  const Color hoverFill = KivoUIThemeStore::current()->textSecondary().withOpacity(0.08);
  // Reduced motion takes away only the growth; the hover fill has to appear in both runs.
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "motion");
    EnvironmentValues environment;
    environment.systemReduceMotion = reduced;
    Harness h(main, AnyView(AppSettingsRow{.content = Text("Row").accessibilityIdentifier("text")}).accessibilityIdentifier("row"), {500, 100},
              environment);
    const Rect row = h.frame("row");
    EXPECT_EQ(row.width, 500);
    EXPECT_EQ(h.frame("text").x, 8);
    // At 500 wide this is x = 497, far from the short text that starts at 8, so a hit area that
    // covered only the text would fail here.
    h.hover({row.maxX() - 3, row.midY()});  // the empty end takes the pointer
    EXPECT_EQ(test::filledWith(h.graph.root(), hoverFill).size(), 1u);
    // Any node with a scale other than 1 counts, so with reduced motion nothing in the tree may be
    // scaled, not just the row itself.
    const auto scaled = test::findAll(h.graph.root(), [](const Node& n) { return test::scaleOf(n) != 1; });
    EXPECT_EQ(scaled.size(), reduced ? 0u : 1u);
    if (!reduced) {
      EXPECT_DOUBLE_EQ(test::scaleOf(*scaled.front()), 1.004);
    }
  }
}

// Spacing belongs between header and content. Without a title or subtitle the 30 is dropped and
// the content starts at the very top; a subtitle alone is enough of a header to bring the gap
// back.
TEST(SettingsScaffoldSection, LeavesNoGapWithoutAHeader) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  Harness bare(main, AnyView(AppSettingsSection{.spacing = 30, .content = block("content", 20)}));
  Harness titled(main, AnyView(AppSettingsSection{.subtitle = ContentText::verbatim("Only a subtitle"), .spacing = 30, .content = block("content", 20)}));
  EXPECT_EQ(bare.frame("content").y, bare.graph.root().frame().y);
  const auto subtitle = test::texts(titled.graph.root(), "Only a subtitle");
  ASSERT_EQ(subtitle.size(), 1u);
  EXPECT_EQ(subtitle.front()->payloadAs<TextSpec>()->font, AppTypography::caption);
  EXPECT_EQ(titled.frame("content").y, subtitle.front()->frame().maxY() + 30);
}

TEST(SettingRow, TintsUnderThePointerMoreWhilePressedAndDraggedAndAClickRunsTheActionOnce) {
  platform::async::ScopedMainActor main;
  int clicks = 0;
  Harness h(main, AnyView(AppSettingRow{.title = "Cache", .action = [&] { ++clicks; }, .content = Text("12 MB")}).accessibilityIdentifier("row"),
            {400, 100});
  // The expected tint is the platform's primary colour, not a store theme's, which is why no
  // StoreScope is set up in this test.
  const Color primary = KivoPlatform::primaryColor().light;
  const Rect row = h.frame("row");
  const Point at{row.midX(), row.midY()};
  h.hover(at);
  EXPECT_EQ(test::filledWith(h.graph.root(), primary.withOpacity(0.05)).size(), 1u);
  h.click(at);
  EXPECT_EQ(clicks, 1);
  // A finished click must leave no press tint behind, otherwise the row would look held down.
  EXPECT_TRUE(test::filledWith(h.graph.root(), primary.withOpacity(0.1)).empty());
  // Pressed and moved 12 points: the press tint until release, then the hover tint again.
  h.graph.pointerPressed(at);
  // The graph is driven directly here, because a complete click would be over before the pressed
  // look could be read. Each step is settled before the fills are counted.
  h.graph.pointerDragged({at.x + 12, at.y});
  h.settle();
  EXPECT_EQ(test::filledWith(h.graph.root(), primary.withOpacity(0.1)).size(), 1u);
  h.graph.pointerReleased({at.x + 12, at.y});
  h.settle();
  EXPECT_EQ(test::filledWith(h.graph.root(), primary.withOpacity(0.05)).size(), 1u);
  EXPECT_EQ(clicks, 2);  // released on the row: the button's click
}

// A plain row given both a colour and an icon draws the colour and drops the icon. A checkmark row
// given both does the opposite.
TEST(SettingRow, ASwatchWinsOverASymbolExceptInACheckmarkRow) {
  platform::async::ScopedMainActor main;
  const Color swatch{0.2, 0.8, 0.3, 1};
  Harness plain(main, AnyView(AppSettingRow{.title = "Theme", .icon = "paintbrush", .leadingColor = swatch, .content = {}}));
  EXPECT_EQ(test::filledWith(plain.graph.root(), swatch).size(), 1u);
  EXPECT_TRUE(test::symbols(plain.graph.root(), "paintbrush").empty());
  Harness check(main, AnyView(AppSettingCheckmarkRow{.title = "Theme", .isSelected = false, .leadingColor = swatch, .leadingSystemImage = "paintbrush"}));
  EXPECT_TRUE(test::filledWith(check.graph.root(), swatch).empty());
  EXPECT_EQ(test::symbols(check.graph.root(), "paintbrush").size(), 1u);
  EXPECT_TRUE(test::symbols(check.graph.root(), "checkmark").empty());  // unselected: the box stays, empty
}

// The title is clicked first and must leave the state off; only the click on the switch may turn
// it on. Making the whole row clickable would break the first half.
TEST(SettingRow, AToggleRowSwitchesOnlyThroughItsSwitch) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  struct Owner {
    bool scaffold;
    AnyView body(ViewContext& context) const {
      const auto on = context.state(false);
      AnyView row = scaffold ? AnyView(AppSettingsToggleRow{.title = ContentText::verbatim("Sync"), .isOn = on.binding()})
                             : AnyView(AppSettingToggleRow{.title = "Sync", .isOn = on.binding()});
      // Repeats the bound state as text, so the tree shows whether the row wrote through its
      // binding.
      return VStack({row, Text(on.get() ? "on" : "off")});
    }
  };
  for (const bool scaffold : {false, true}) {
    SCOPED_TRACE(scaffold ? "scaffold family" : "platform family");
    Harness h(main, AnyView(Owner{scaffold}), {400, 120});
    const Rect title = test::texts(h.graph.root(), "Sync").front()->frame();
    h.click({title.midX(), title.midY()});
    EXPECT_EQ(test::texts(h.graph.root(), "off").size(), 1u);
    // Found by accessibility role, which serves both row families whatever their switches are
    // built from.
    const auto toggles = test::findAll(h.graph.root(), [](const Node& n) { return n.accessibility.role == AccessibilityRole::toggle; });
    ASSERT_EQ(toggles.size(), 1u);
    h.click({toggles.front()->frame().midX(), toggles.front()->frame().midY()});
    EXPECT_EQ(test::texts(h.graph.root(), "on").size(), 1u);
  }
}

// The value is brought into the bounds first, then stepped, then held in the bounds again. So 50
// in 0…10 going down becomes 10 and then 9, and -3 going up becomes 0 and then 1. Reversed bounds
// mean the same range: 5 in 10…0 going down gives 4.
TEST(SettingsStepperRow, StepsByOneWithinItsBoundsInEitherOrder) {
  struct Case {
    std::int64_t value, lower, upper;
    bool up;
    std::int64_t result;
  };
  for (const Case& c : {Case{5, 0, 10, true, 6}, Case{10, 0, 10, true, 10}, Case{0, 0, 10, false, 0}, Case{5, 10, 0, false, 4},
                        Case{50, 0, 10, false, 9}, Case{-3, 0, 10, true, 1}}) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.lower << "…" << c.upper << (c.up ? " up" : " down"));
    EXPECT_EQ(AppSettingsStepperRow::stepped(c.value, c.lower, c.upper, c.up), c.result);
  }
}

TEST(SettingsStepperRow, IsExactly112WideAndDisablesTheArrowAtItsBound) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  struct Owner {
    AnyView body(ViewContext& context) const {
      // Starts one below the upper bound of 3, so the first click reaches the bound and the second
      // one tests it.
      const auto count = context.state(std::int64_t{2});
      return AnyView(AppSettingsStepperRow{.title = ContentText::verbatim("Retries"), .value = count.binding(), .lower = 0, .upper = 3});
    }
  };
  Harness h(main, AnyView(Owner{}), {400, 80});
  const auto up = test::symbols(h.graph.root(), "chevron.up");
  ASSERT_EQ(up.size(), 1u);
  const Rect arrow = up.front()->frame();
  h.click({arrow.midX(), arrow.midY()});
  EXPECT_EQ(test::texts(h.graph.root(), "3").size(), 1u);
  h.click({arrow.midX(), arrow.midY()});  // at the upper bound: disabled
  EXPECT_EQ(test::texts(h.graph.root(), "3").size(), 1u);
  const auto frames = test::findAll(h.graph.root(), [](const Node& n) {
    const auto* frame = n.payloadAs<FrameSpec>();
    // Looks for the requested width; the check on the laid-out frame below then proves the row
    // really gave the control that much and did not squeeze it.
    return frame && frame->width == 112.0;
  });
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames.front()->frame().width, 112);
}

// The binding holds the option's value, \"auto\" or \"ask\", while the row shows that option's
// label, so the label is what proves the write.
TEST(SettingsPickerRow, ShowsTheSelectedOptionAndWritesTheChosenOne) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  struct Owner {
    AnyView body(ViewContext& context) const {
      const auto mode = context.state(std::string("auto"));
      using Row = AppSettingsPickerRow<std::string>;
      return AnyView(Row{.title = ContentText::verbatim("Mode"),
                         .selection = mode.binding(),
                         .options = {{"auto", ContentText::verbatim("Automatic")}, {"ask", ContentText::verbatim("Ask first")}}});
    }
  };
  Harness h(main, AnyView(Owner{}), {400, 80});
  const auto shown = test::texts(h.graph.root(), "Automatic");
  ASSERT_EQ(shown.size(), 1u);
  h.click({shown.front()->frame().midX(), shown.front()->frame().midY()});
  const auto surfaces = h.graph.presentedSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  ASSERT_EQ(surfaces.front().items.size(), 2u);
  // The checkmark marks the option whose value equals the current selection, here the first.
  EXPECT_EQ(surfaces.front().items[0].symbol, "checkmark");
  // The menu's items are presented outside the node tree, so the choice is made by calling the
  // action, and settle then lets the row rebuild with the new label.
  surfaces.front().items[1].action();
  h.settle();
  EXPECT_EQ(test::texts(h.graph.root(), "Ask first").size(), 1u);
}

TEST(SettingSection, PlacesTheTitleByItsAlignmentAndTheFooterUnderTheBox) {
  platform::async::ScopedMainActor main;
  struct Case {
    AppSettingSectionTitleAlignment alignment;
    const char* name;
  };
  for (const Case c : {Case{AppSettingSectionTitleAlignment::leading, "leading"}, Case{AppSettingSectionTitleAlignment::center, "center"},
                       Case{AppSettingSectionTitleAlignment::trailing, "trailing"}}) {
    SCOPED_TRACE(c.name);
    Harness h(main, AnyView(AppSettingSection{.title = "Storage", .footer = "Kept here", .titleAlignment = c.alignment, .content = block("rows", 20)}),
              {500, 300});
    const Rect title = test::texts(h.graph.root(), "Storage").front()->frame();
    const Rect rows = h.frame("rows");
    // The box's edges are worked out from the rows: 4 is taken off on the leading side, and
    // nothing is added on the trailing side, where the rows reach the edge.
    const double contentLeading = rows.x - 4, contentTrailing = rows.maxX();  // rows are 4 in from the leading edge
    if (c.alignment == AppSettingSectionTitleAlignment::leading) {
      EXPECT_EQ(title.x, contentLeading + 4);
    }
    if (c.alignment == AppSettingSectionTitleAlignment::center) {
      // Half a point of tolerance, since centring a text of arbitrary width can land between whole
      // points.
      EXPECT_NEAR(title.midX(), (contentLeading + contentTrailing) / 2, 0.5);
    }
    if (c.alignment == AppSettingSectionTitleAlignment::trailing) {
      EXPECT_EQ(title.maxX(), contentTrailing - 4);
    }
    EXPECT_EQ(rows.y, title.maxY() + 12);
    // Only the order is fixed here, not the distance between the box and the footer.
    EXPECT_GT(test::texts(h.graph.root(), "Kept here").front()->frame().y, rows.maxY());
  }
}

TEST(SidebarGroup, EachHeaderClickFlipsTheBindingAndTheContentShowsOnlyWhileOpen) {
  platform::async::ScopedMainActor main;
  struct Page {
    AnyView body(ViewContext& context) const {
      const auto open = context.state(false);
      return AnyView(AppSettingsExpandableSidebarGroup{.isExpanded = open.binding(),
                                                       .title = "Providers",
                                                       .systemImage = "cloud",
                                                       .content = Text("Cloud").accessibilityIdentifier("child")})
          .accessibilityIdentifier("group");
    }
  };
  Harness h(main, AnyView(Page{}), {240, 300});
  const Rect header = test::texts(h.graph.root(), "Providers").front()->frame();
  // While closed, the content is absent from the tree, not merely hidden.
  EXPECT_EQ(h.graph.findByIdentifier("child"), nullptr);
  EXPECT_EQ(test::symbols(h.graph.root(), "chevron.right").size(), 1u);
  h.click({header.maxX() + 60, header.midY()});  // the empty stretch of the row takes the click
  EXPECT_NE(h.graph.findByIdentifier("child"), nullptr);
  EXPECT_EQ(test::symbols(h.graph.root(), "chevron.down").size(), 1u);
  // Uses the position measured while the group was closed, so opening it must not move the header.
  h.click({header.maxX() + 60, header.midY()});
  EXPECT_EQ(h.graph.findByIdentifier("child"), nullptr);
}

// The stored index is clamped into the list before a step is taken, and the step then wraps.
// Stored 4 of 2 shows 1, with 0 on both sides; stored -3 of 2 shows 0, with 1 on both sides. A
// single poster is its own neighbour.
TEST(PosterPager, WrapsAroundAndClampsAStoredIndexPastTheList) {
  struct Case {
    std::int64_t stored;
    std::size_t count;
    std::size_t shown;
    std::int64_t previous, next;
  };
  for (const Case& c : {Case{0, 3, 0, 2, 1}, Case{2, 3, 2, 1, 0}, Case{4, 2, 1, 0, 0}, Case{-3, 2, 0, 1, 1}, Case{0, 1, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.stored << " of " << c.count);
    EXPECT_EQ(PosterPager::currentIndex(c.stored, c.count), c.shown);
    EXPECT_EQ(PosterPager::previous(c.stored, c.count), c.previous);
    EXPECT_EQ(PosterPager::next(c.stored, c.count), c.next);
  }
}

// The total comes first in each case and in the call. The share is cut, not rounded, so 1 of 3
// gives 33, and it may pass 100, as 5 of 4 gives 125. A zero or negative total gives 0, and a
// product too large for 64 bits stops at the type's limit instead of wrapping.
TEST(MiniProgressRing, PercentageIsTruncatedUnboundedAndSaturated) {
  struct Case {
    std::int64_t total, enabled, percent;
  };
  for (const Case& c : {Case{0, 3, 0}, Case{4, 3, 75}, Case{3, 1, 33}, Case{4, 5, 125}, Case{-2, 1, 0},
                        Case{1, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
                        Case{1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()}}) {
    SCOPED_TRACE(testing::Message() << c.enabled << " of " << c.total);
    EXPECT_EQ(AppMiniProgressRing::percentage(c.total, c.enabled), c.percent);
  }
  // Placeholders take the arguments in order. A lone % at the end stays as it is, and %% becomes a
  // single one.
  EXPECT_EQ(detail::fillFormat("%lld%", {"42"}), "42%");
  EXPECT_EQ(detail::fillFormat("v%@ · Build %@ · 100%%", {"1.2", "45"}), "v1.2 · Build 45 · 100%");
}

TEST(PluginToggleRow, PagesItsPostersAndFlipsTheEnableBinding) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  // The caller owns the enable state.
  struct Owner {
    std::size_t posters;
    AnyView body(ViewContext& context) const {
      const auto enabled = context.state(false);
      std::vector<AnyView> views;
      for (std::size_t i = 0; i < posters; ++i) views.push_back(Text("Poster " + std::to_string(i)));
      return AnyView(AppSettingsPluginToggleRow{.name = "Skills", .description = "", .icon = "star", .posterViews = views, .isEnabled = enabled.binding()});
    }
  };
  // The number of posters decides the pager: none or one shows no arrows, three shows one on each
  // side.
  auto row = [](std::size_t posters) { return AnyView(Owner{posters}); };
  Harness none(main, row(0), {600, 420});
  // The caller passed an empty description and no posters; both of these texts are supplied by the
  // row itself.
  EXPECT_EQ(test::texts(none.graph.root(), "为 Kivo 增加一项可配置能力").size(), 1u);
  EXPECT_EQ(test::texts(none.graph.root(), "可按需启用").size(), 1u);
  EXPECT_EQ(none.graph.findByIdentifier("Next"), nullptr);
  Harness one(main, row(1), {600, 420});
  EXPECT_TRUE(test::symbols(one.graph.root(), "chevron.right").empty());

  Harness three(main, row(3), {600, 420});
  const auto next = test::symbols(three.graph.root(), "chevron.right");
  const auto previous = test::symbols(three.graph.root(), "chevron.left");
  ASSERT_EQ(next.size(), 1u);
  ASSERT_EQ(previous.size(), 1u);
  const Rect back = previous.front()->frame();
  // Going back from index 0 of 3 wraps to 2, and the next click forward wraps from 2 to 0, so both
  // ends are covered.
  three.click({back.midX(), back.midY()});  // from the first to the last
  EXPECT_EQ(test::texts(three.graph.root(), "Poster 2").size(), 1u);
  three.click({next.front()->frame().midX(), next.front()->frame().midY()});
  EXPECT_EQ(test::texts(three.graph.root(), "Poster 0").size(), 1u);

  // The pill's label names the state: \"Enable\" while off, \"Enabled\" while on. It is also the
  // click target.
  const auto pill = test::texts(three.graph.root(), "Enable");
  ASSERT_EQ(pill.size(), 1u);
  three.click({pill.front()->frame().midX(), pill.front()->frame().midY()});
  EXPECT_EQ(test::texts(three.graph.root(), "Enabled").size(), 1u);
  // Measured afresh, because the label changed with the state and the old frame belongs to the
  // shorter text.
  const auto again = test::texts(three.graph.root(), "Enabled").front()->frame();
  three.click({again.midX(), again.midY()});
  EXPECT_EQ(test::texts(three.graph.root(), "Enable").size(), 1u);
}

TEST(OnboardingPage, DividesFeatureRowsAndShowsAnEmptyTipBox) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  const Color separator = detail::separatorColor().light;
  using Feature = PluginOnboardingPageView::Feature;
  for (const std::size_t count : {0u, 1u, 3u}) {
    SCOPED_TRACE(count);
    std::vector<Feature> features;
    // Title and text are equal too, so each feature adds two matches, 6 for three rows. Rows told
    // apart by their text would collapse here.
    for (std::size_t i = 0; i < count; ++i) features.push_back(Feature::make("star", "Same", "Same"));  // equal texts, distinct rows
    Harness h(main, AnyView(PluginOnboardingPageView{.icon = "star", .displayName = "Skills", .description = "Teach the agent", .features = features, .tip = ""}),
              {600, 500});
    EXPECT_EQ(test::texts(h.graph.root(), "Same").size(), 2 * count);
    // Separators go between rows only: 3 rows have 2, and 1 has none. Zero is handled apart
    // because count is unsigned and 0 - 1 would wrap to a huge number.
    EXPECT_EQ(test::filledWith(h.graph.root(), separator).size(), count > 0 ? count - 1 : 0);
    // The tip is an empty string, yet its box with the bulb is still drawn.
    EXPECT_EQ(test::symbols(h.graph.root(), "lightbulb.fill").size(), 1u);
  }
}

}  // namespace
}  // namespace kivo::kivo_ui
