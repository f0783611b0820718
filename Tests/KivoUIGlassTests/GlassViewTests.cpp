// The glass and hover views: selection-card and chrome colours, the click-driven status-bar items
// and the hover-driven container with their popovers through the coordinator on the manual clock,
// and the glass text field's forms and copy confirmation.

#include <gtest/gtest.h>

#include <chrono>

#include "GlassTestSupport.hpp"
#include "FakeClipboard.hpp"
#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "KivoUI/Glass/GlassBadge.hpp"
#include "KivoUI/Glass/GlassRow.hpp"
#include "KivoUI/Glass/GlassSelectionCard.hpp"
#include "KivoUI/Glass/GlassTextField.hpp"
#include "KivoUI/Glass/HoverContainers.hpp"
#include "KivoUI/Glass/MenuBarActionRow.hpp"
#include "KivoUI/Glass/StatusBarPopoverScaffold.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/Clipboard.hpp"
#include "KivoUICore/NoopObservationHandle.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUICore/WindowChrome.hpp"

namespace kivo::kivo_ui {
namespace {

using namespace ui_core;
using namespace std::chrono_literals;
using test::Harness;


TEST(GlassSelectionCard, DerivesItsColoursFromTheAccentAndAccentOverridesThem) {
  const UIThemePtr theme = test::lightTheme();
  const Color p = theme->primary(), mark{0.9, 0.1, 0.1, 1}, fill{0.1, 0.9, 0.1, 1}, border{0.1, 0.1, 0.9, 1}, override{0.5, 0.2, 0.7, 1};
  using Colors = GlassSelectionCard::Colors;
  // With nothing given, the checkmark and the border take the theme's primary, and the background
  // is that colour at 0.15 opacity.
  EXPECT_EQ(GlassSelectionCard{}.colors(*theme), (Colors{p, p.withOpacity(0.15), p}));
  // A checkmark colour alone carries over to the other two: the border equals it and the
  // background is the same colour at 0.15 opacity, so the theme's primary no longer appears.
  EXPECT_EQ(GlassSelectionCard{.checkmarkColor = mark}.colors(*theme), (Colors{mark, mark.withOpacity(0.15), mark}));
  const GlassSelectionCard given{.checkmarkColor = mark, .selectedBackgroundColor = fill, .selectedBorderColor = border};
  EXPECT_EQ(given.colors(*theme), (Colors{mark, fill, border}));
  // The accent wins over all three explicit colours, not just the missing ones. The given fill and
  // border are dropped, and the background is derived again from the override at 0.15 opacity.
  EXPECT_EQ(given.accent(override).colors(*theme), (Colors{override, override.withOpacity(0.15), override}));
}

TEST(GlassSelectionCard, ShowsTheCheckmarkOnlyWhenSelectedAndAllowed) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  struct Case {
    bool selected, showCheckmark, mark, strongBorder;
  };
  // The middle case separates the two flags: a selected card with the checkmark switched off shows
  // no mark but still has its strong border. The last case shows that allowing the checkmark is
  // not enough without the selection.
  for (const Case c : {Case{true, true, true, true}, Case{true, false, false, true}, Case{false, true, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.selected << c.showCheckmark);
    Harness h(main, AnyView(GlassSelectionCard{.isSelected = c.selected, .showCheckmark = c.showCheckmark, .content = Text("Option")}));
    EXPECT_EQ(test::symbols(h.graph.root(), "checkmark.circle.fill").size(), c.mark ? 1u : 0u);
    // The strong border is checked by absence. An unselected card strokes one shape in white at
    // 0.08 opacity, and a selected card has no such stroke, so the expected count is 1 without
    // selection and 0 with it.
    EXPECT_EQ(test::strokedWith(h.graph.root(), whiteColor.withOpacity(0.08)).size(), c.strongBorder ? 0u : 1u);
  }
}

TEST(GlassBadge, ThemeStylesFollowAThemeSwapAndAGlowKeepsItsColour) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  const Color glow{0.9, 0.2, 0.8, 1};
  using Kind = GlassBadge::Style::Kind;
  Harness h(main, HStack({AnyView(GlassBadge{.text = "Ready", .style = GlassBadge::Style::of(Kind::success)}),
                          AnyView(GlassBadge{.text = "Glow", .style = GlassBadge::Style::glow(glow)})}));
  // Searches the tree again on each call, so the same lambda reads the colours before and after
  // the theme swap. It needs the text to be present, since front() on an empty result is
  // undefined.
  auto colourOf = [&](const char* text) { return test::texts(h.graph.root(), text).front()->payloadAs<TextSpec>()->color; };
  EXPECT_EQ(colourOf("Ready"), KivoUIThemeStore::current()->success());
  const UIThemePtr other = test::themeOf(ThemeAppearanceKind::dark, "AA3311");
  KivoUIThemeStore::setCurrent(other);
  // The badges must be evaluated again before the new theme can show. After that the success style
  // has the other theme's colour, while the glow keeps the literal colour it was built with.
  h.settle();
  EXPECT_EQ(colourOf("Ready"), other->success());
  EXPECT_EQ(colourOf("Glow"), glow);
  // A one-character badge keeps 8 points on each side.
  Harness one(main, AnyView(GlassBadge{.text = "A", .style = GlassBadge::Style::of(Kind::info)}).accessibilityIdentifier("badge"));
  const Rect badge = one.frame("badge"), text = test::texts(one.graph.root(), "A").front()->frame();
  EXPECT_EQ(text.x - badge.x, 8);
  EXPECT_EQ(badge.maxX() - text.maxX(), 8);
}

TEST(HoverContainerChrome, StatusBarUsesTheThemesRolesAndTitleToolbarFixedFills) {
  const UIThemePtr theme = test::lightTheme();
  EXPECT_EQ(hoverContainerLook(*theme, HoverContainerChrome::statusBar),
            (HoverContainerLook{theme->emphasisText(), theme->hoverFill(), theme->selectionFill()}));
  // Unlike the status bar, which takes the theme's hover and selection fills as they are, the
  // title toolbar derives its fills from the text and primary colours at opacities 0.08 and 0.14.
  EXPECT_EQ(hoverContainerLook(*theme, HoverContainerChrome::titleToolbar),
            (HoverContainerLook{theme->textPrimary(), theme->textPrimary().withOpacity(0.08), theme->primary().withOpacity(0.14)}));
}

// Two status-bar items a and b with details and one without, on their own coordinator.
struct StatusBar {
  std::shared_ptr<HoverCoordinator> coordinator;
  double minHeight = 0;
  AnyView body() const {
    auto item = [&](const char* id, bool withDetail) {
      StatusBarHoverContainer container;
      // The item without a detail leaves detailView unset, which is what makes a click on it open
      // nothing.
      if (withDetail) container.detailView = Text(std::string("Detail ") + id);
      container.content = Text(id).padding(6);
      container.id = id;
      container.popoverMinHeight = minHeight;
      container.coordinator = coordinator;
      // One id serves as both the coordinator's id and the accessibility identifier, so a test can
      // click "a" and then expect visibleID() to be "a".
      return AnyView(container).accessibilityIdentifier(id);
    };
    return HStack({item("a", true), item("b", true), item("plain", false)}, {.spacing = 20});
  }
};

TEST(StatusBarHoverContainer, OneClickOpensItsPopoverAnotherItemsClickClosesItAndASecondClickCloses) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  const auto coordinator = HoverCoordinator::make();
  Harness h(main, AnyView(StatusBar{coordinator}));
  auto shown = [&] {
    std::vector<std::string> out;
    // The lookup matches a whole text, so "Detail a" does not count: what is found is the label
    // "a" under the surface's node, the item that presents it. Any other surface is reported as
    // "b", which is enough because just these two items have details.
    for (const PresentedSurface& surface : h.graph.presentedSurfaces()) out.push_back(test::texts(*h.graph.node(surface.node), "a").empty() ? "b" : "a");
    return out;
  };
  h.click("plain");  // no detail: nothing opens
  EXPECT_TRUE(h.graph.presentedSurfaces().empty());
  h.click("a");
  EXPECT_EQ(coordinator->visibleID(), "a");
  EXPECT_EQ(shown(), std::vector<std::string>{"a"});
  // The popover of a is still open here. This single click must both close it and open the one of
  // b, leaving exactly one surface, with the coordinator's visible id moved from "a" to "b".
  h.click("b");
  EXPECT_EQ(coordinator->visibleID(), "b");
  EXPECT_EQ(shown(), std::vector<std::string>{"b"});
  h.click("b");
  EXPECT_EQ(coordinator->visibleID(), std::nullopt);
  EXPECT_TRUE(h.graph.presentedSurfaces().empty());
}

TEST(StatusBarHoverContainer, ThePopoverIsExactlyItsWidthAndAtLeastItsMinimumHeight) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  for (const double minHeight : {0.0, 200.0}) {
    SCOPED_TRACE(minHeight);
    Harness h(main, AnyView(StatusBar{HoverCoordinator::make(), minHeight}));
    h.click("a");
    const auto surfaces = h.graph.presentedSurfaces();
    // A fatal check, because the lines below call front(), which is undefined on an empty vector.
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_EQ(surfaces.front().arrowEdge, Edge::top);
    // The popover's content is laid out in a graph of its own with 1000 by 1000 on offer, so the
    // 480 width and the height come from the content itself and not from the space around it.
    Harness popover(main, surfaces.front().content, {1000, 1000});
    const Size size = popover.graph.root().frame().size();
    EXPECT_EQ(size.width, 480);
    if (minHeight > 0) {
      // With a minimum of 200 the short text is far below it, so the height is exactly the
      // minimum. With a minimum of 0 the height stays under 100.
      EXPECT_EQ(size.height, 200);
    } else {
      EXPECT_LT(size.height, 100);
    }  // the padded text alone
  }
}

TEST(SidebarToolbarHoverContainer, ShowsItsTooltipOnlyWithoutADetailAndOpensTheBareDetailAtTheLeadingEdge) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  const auto coordinator = HoverCoordinator::make();
  SidebarToolbarHoverContainer plain = SidebarToolbarHoverContainer::button("plain", "New chat", [] {}, Text("+").padding(6));
  plain.coordinator = coordinator;
  // Has a detail and a tooltip at once. The detail suppresses the tooltip, so the query at this
  // item's centre finds none, while the plain button reports "New chat".
  SidebarToolbarHoverContainer detailed{.content = Text("i").padding(6), .detailView = Text("About"), .id = "info", .tooltip = "Ignored"};
  detailed.coordinator = coordinator;
  Harness h(main, HStack({AnyView(plain).accessibilityIdentifier("plain"), AnyView(detailed).accessibilityIdentifier("info")}, {.spacing = 20}));
  const Rect a = h.frame("plain"), b = h.frame("info");
  EXPECT_EQ(h.graph.tooltip({a.midX(), a.midY()}), "New chat");
  EXPECT_EQ(h.graph.tooltip({b.midX(), b.midY()}), std::nullopt);
  h.click("info");
  EXPECT_EQ(coordinator->visibleID(), "info");
  const auto surfaces = h.graph.presentedSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces.front().arrowEdge, Edge::leading);
  // It does not follow the coordinator: another id leaves its popover open until a second click.
  coordinator->show("elsewhere");
  h.settle();
  EXPECT_EQ(h.graph.presentedSurfaces().size(), 1u);
  // The click still closes the popover although the coordinator's visible id is now "elsewhere",
  // so the container decides from its own open state and not from the coordinator.
  h.click("info");
  EXPECT_TRUE(h.graph.presentedSurfaces().empty());
}

TEST(HoverableContainerView, OpensOnEntryStaysWhileThePointerIsInThePopoverAndClosesAfterTheGracePeriod) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  const auto coordinator = HoverCoordinator::make();
  Harness h(main,
            VStack({AnyView(HoverableContainerView{.detailView = Text("Detail"), .id = "a", .content = Text("Hover").padding(8), .coordinator = coordinator})
                        .accessibilityIdentifier("a"),
                    AnyView(HoverableContainerView{.detailView = Text("Other"), .id = "b", .content = Text("Other").padding(8), .coordinator = coordinator})
                        .accessibilityIdentifier("b"),
                    Spacer()}));
  const Rect a = h.frame("a"), b = h.frame("b");
  h.hover({a.midX(), a.midY()});
  ASSERT_EQ(h.graph.presentedSurfaces().size(), 1u);  // no delay
  const PresentedSurface surface = h.graph.presentedSurfaces().front();
  EXPECT_EQ(surface.arrowEdge, Edge::leading);
  // The detail sits 12 inside a popover 600 wide.
  Harness popover(main, surface.content, {1000, 1000});
  EXPECT_EQ(popover.graph.root().frame().width, 600);

  // Out of the element and into the popover within the grace period: it stays.
  h.hover({500, 380});
  // The grace period runs on the main actor's time, which moves only through main.advance; settle
  // advances just the animation clock. After these 200 ms, 100 ms of the period are left.
  main.advance(200ms);
  const Rect detail = test::texts(popover.graph.root(), "Detail").front()->frame();
  // The popover is a separate graph, so its hover reaches the container only through what the
  // content carries with it. Entering within the period cancels the pending close: the full second
  // that follows would otherwise have run past it.
  popover.hover({detail.midX(), detail.midY()});
  main.advance(1s);
  h.settle();
  EXPECT_EQ(h.graph.presentedSurfaces().size(), 1u);
  // Out of both: closed 0.3 s later.
  popover.graph.pointerExited();
  popover.settle();
  // Together with the 1 ms step below this pins the limit at 300 ms: the popover is still open at
  // 299 and gone at 300. The pointer left the element itself earlier, so leaving the popover is
  // what starts this period.
  main.advance(299ms);
  h.settle();
  EXPECT_EQ(h.graph.presentedSurfaces().size(), 1u);
  main.advance(1ms);
  h.settle();
  EXPECT_TRUE(h.graph.presentedSurfaces().empty());

  // Another container takes over at once; a dismissal by the platform releases the id.
  h.hover({a.midX(), a.midY()});
  h.hover({b.midX(), b.midY()});
  EXPECT_EQ(coordinator->visibleID(), "b");
  ASSERT_EQ(h.graph.presentedSurfaces().size(), 1u);
  h.graph.presentedSurfaces().front().dismiss();
  h.settle();
  EXPECT_EQ(coordinator->visibleID(), std::nullopt);
  EXPECT_TRUE(h.graph.presentedSurfaces().empty());
  // Entering a again after the dismissal opens a popover, so the released id leaves the containers
  // ready for the next hover.
  h.hover({a.midX(), a.midY()});
  EXPECT_EQ(h.graph.presentedSurfaces().size(), 1u);
}

// A window that records what the views ask of it.
struct RecordingWindow final : WindowChrome {
  // A count and not a flag, so that a repeated request from the same presentation would show up as
  // 2.
  int everyWorkspaceRequests = 0;
  bool isFullScreen() const override { return false; }
  bool hasLeadingWindowButtons() const override { return false; }
  void moveWithPointer(bool, Size) override {}
  void toggleMaximized() override {}
  void showOnEveryWorkspaceAboveFullScreen() override { ++everyWorkspaceRequests; }
  // Drops the callback and returns a handle that does nothing, so observers are never notified and
  // the views see a window whose state stays the same.
  std::shared_ptr<platform::observation::ObservationHandle> observeState(std::function<void()>) override {
    return std::make_shared<NoopObservationHandle>();
  }
};

TEST(HoverableContainerView, ThePopoversContentAsksEachWindowItIsShownInForEveryWorkspaceOnce) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  const auto coordinator = HoverCoordinator::make();
  Harness h(main, VStack({AnyView(HoverableContainerView{.detailView = Text("Detail"), .id = "a", .content = Text("Hover").padding(8),
                                                         .coordinator = coordinator})
                              .accessibilityIdentifier("a"),
                          Spacer()}));
  const Rect a = h.frame("a");
  h.hover({a.midX(), a.midY()});
  ASSERT_EQ(h.graph.presentedSurfaces().size(), 1u);
  // Kept outside the loop so that the very same content is presented twice, each time in a new
  // graph.
  const AnyView content = h.graph.presentedSurfaces().front().content;
  for (int presentation = 0; presentation < 2; ++presentation) {
    // Each presentation gets its own window and count. The second must reach 1 as well, so content
    // that remembered having asked once and then stayed silent would fail.
    auto window = std::make_shared<RecordingWindow>();
    EnvironmentValues environment;
    environment.set<WindowChromeKey>(window);
    Harness popover(main, content, {1000, 1000}, environment);
    popover.settle();
    // A pointer move inside the popover and another settle give the content further occasions to
    // ask, yet the count must stay at 1.
    popover.graph.pointerMoved({20, 20});
    popover.settle();
    EXPECT_EQ(window->everyWorkspaceRequests, 1) << "presentation " << presentation;
  }
  Harness outside(main, content, {1000, 1000});  // no window: nothing to ask
  outside.settle();
}

TEST(MenuBarActionRow, TheWholeRowHighlightsAndClicksAndTheCheckmarkFollowsItsFlags) {
  platform::async::ScopedMainActor main;
  struct Case {
    bool selected;
    std::optional<bool> show;
    bool mark;
  };
  // A given showCheckmark decides alone: false hides the mark on a selected row and true shows it
  // on an unselected one. Without a value the mark follows isSelected, as the last two cases show.
  for (const Case c : {Case{true, false, false}, Case{false, true, true}, Case{true, std::nullopt, true}, Case{false, std::nullopt, false}}) {
    SCOPED_TRACE(testing::Message() << c.selected << " " << c.show.value_or(-1));
    // Declared before the harness because the row's action holds a reference to it and must not
    // outlive it.
    int clicks = 0;
    const Color tint{0.9, 0.4, 0.1, 1};
    Harness h(main,
              AnyView(MenuBarActionRow{.title = ContentText::verbatim("Dark appearance"), .icon = "moon", .color = tint, .isSelected = c.selected,
                                       .showCheckmark = c.show, .action = [&] { ++clicks; }})
                  .accessibilityIdentifier("row"),
              {300, 60});
    EXPECT_EQ(test::symbols(h.graph.root(), "checkmark").size(), c.mark ? 1u : 0u);
    const Rect row = h.frame("row");
    const Point gap{row.maxX() - 40, row.midY()};  // between the title and the checkmark
    h.hover(gap);
    const Color primary = KivoPlatform::primaryColor().light;
    // The highlight is recognised by its fill, the light accent at 0.16 opacity. Exactly one shape
    // may have it while the pointer is over the gap.
    EXPECT_EQ(test::filledWith(h.graph.root(), AppTheme::Colors::accent().light.withOpacity(0.16)).size(), 1u);
    const auto moon = test::symbols(h.graph.root(), "moon");
    ASSERT_EQ(moon.size(), 1u);
    // The row was given an orange tint, so finding the platform's primary colour here shows that
    // the hovered icon drops its own tint.
    EXPECT_EQ(moon.front()->payloadAs<SymbolSpec>()->color, primary);
    h.click(gap);
    EXPECT_EQ(clicks, 1);
  }
}

TEST(GlassRow, AnUnhoveredRowDrawsNothingButItsMarginTakesThePointer) {
  platform::async::ScopedMainActor main;
  Harness h(main, AnyView(GlassRow{.content = Text("Row").accessibilityIdentifier("text")}).accessibilityIdentifier("row"), {300, 100});
  const Rect text = h.frame("text"), row = h.frame("row");
  // The margin is 16 wide, and the hover below enters 4 in from the corner, so it touches the
  // row's padding and not its text. The row has to take the pointer there although it draws no
  // background yet.
  EXPECT_EQ(text.x - row.x, 16);
  EXPECT_EQ(row.maxY() - text.maxY(), 16);
  EXPECT_TRUE(test::ofKind(h.graph.root(), NodeKind::material).empty());
  h.hover({row.x + 4, row.y + 4});  // in the transparent margin
  EXPECT_EQ(test::ofKind(h.graph.root(), NodeKind::material).size(), 1u);
  EXPECT_EQ(test::strokedWith(h.graph.root(), whiteColor.withOpacity(0.08)).size(), 1u);
}

TEST(StatusBarPopoverScaffold, SetsItsContentsFontAndColourAndKeepsRoomBeforeTheAccessory) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  const UIThemePtr theme = KivoUIThemeStore::current();
  for (const bool divider : {true, false}) {
    SCOPED_TRACE(divider ? "divider" : "no divider");
    Harness h(main,
              AnyView(StatusBarPopoverScaffold{.title = std::string(80, 'T'),
                                               .showsHeaderDivider = divider,
                                               .headerAccessory = Rectangle(blackColor).frame(20.0, 20.0).accessibilityIdentifier("accessory"),
                                               .content = VStack({Text("plain"), Text("own").font(AppTypography::title2Semibold)}),
                                               .footer = Text("footer")}),
              {300, 300});
    const Rect title = test::texts(h.graph.root(), std::string(80, 'T')).front()->frame();
    // Eighty characters compete with the accessory for a width of 300. The title has to give way,
    // ending at least 8 before the accessory starts.
    EXPECT_GE(h.frame("accessory").x - title.maxX(), 8);
    const auto* plain = test::texts(h.graph.root(), "plain").front()->payloadAs<TextSpec>();
    // The scaffold's font and colour act as defaults: a text without a font of its own takes them,
    // while the "own" text below keeps the font it set.
    EXPECT_EQ(plain->font, AppTypography::caption);
    EXPECT_EQ(plain->color, theme->textPrimary());
    EXPECT_EQ(test::texts(h.graph.root(), "own").front()->payloadAs<TextSpec>()->font, AppTypography::title2Semibold);
    EXPECT_EQ(test::texts(h.graph.root(), "footer").front()->payloadAs<TextSpec>()->color, theme->textSecondary());
    // The header ends at the lower of the title and the accessory, so the gap to the content is
    // measured from whichever reaches further down.
    const double headerBottom = std::max(title.maxY(), h.frame("accessory").maxY());
    const double contentTop = test::texts(h.graph.root(), "plain").front()->frame().y;
    // Without a divider the content starts 16 below the header, give or take half a point. The
    // divider takes room of its own, so with it the gap must be larger than 16.
    if (divider) {
      EXPECT_GT(contentTop - headerBottom, 16);
    } else {
      EXPECT_NEAR(contentTop - headerBottom, 16, 0.5);
    }
  }
}

// The content takes the theme's primary as its tint (the header and the footer take none); a metric
// badge's value has equal-width digits, its caption not.
TEST(StatusBarPopoverScaffold, TheContentIsTintedPrimaryAndBadgeValuesHaveEqualWidthDigits) {
  struct TintProbe {
    // A shared slot, because the view is handed over to the graph: the test keeps the other
    // pointer and reads what the body wrote. An empty optional stands for an environment without a
    // tint.
    std::shared_ptr<std::optional<Color>> seen;
    AnyView body(ViewContext& context) const {
      *seen = context.environment().tint;
      return Text("probe");
    }
  };
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  const UIThemePtr theme = KivoUIThemeStore::current();
  auto content = std::make_shared<std::optional<Color>>(), footer = std::make_shared<std::optional<Color>>(),
       header = std::make_shared<std::optional<Color>>();
  Harness h(main,
            AnyView(StatusBarPopoverScaffold{.title = "Quota",
                                             .headerAccessory = AnyView(TintProbe{header}),
                                             .content = VStack({AnyView(TintProbe{content}),
                                                                AnyView(StatusBarPopoverMetricBadge{.label = "calls", .value = "1,208"})}),
                                             .footer = AnyView(TintProbe{footer})}),
            {300, 300});
  ASSERT_TRUE(content->has_value());
  // The first dereference goes through the shared pointer and the second through the optional,
  // which the fatal check above has shown to hold a value.
  EXPECT_EQ(**content, theme->primary());
  EXPECT_FALSE(header->has_value());
  EXPECT_FALSE(footer->has_value());
  const auto& value = test::texts(h.graph.root(), "1,208").front()->payloadAs<TextSpec>()->font;
  // Compares the whole font, so the value must differ from the medium caption only in its
  // equal-width digits.
  EXPECT_EQ(value, AppTypography::captionMedium.monospacedDigit());
  EXPECT_FALSE(test::texts(h.graph.root(), "calls").front()->payloadAs<TextSpec>()->font.hasMonospacedDigits);
}

TEST(StatusBarPopoverInfoRow, ValuesOfRowsWithOneLabelWidthLineUp) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  Harness h(main,
            VStack({AnyView(StatusBarPopoverInfoRow{.label = "Plan", .value = "first", .labelWidth = 60}),
                    AnyView(StatusBarPopoverInfoRow{.label = "A label longer than its column", .value = "second", .labelWidth = 60})}),
            {400, 100});
  const Rect first = test::texts(h.graph.root(), "first").front()->frame();
  const Rect second = test::texts(h.graph.root(), "second").front()->frame();
  EXPECT_EQ(first.x, second.x);
  // The value starts 68 after the label's left edge: 60 for the label column and 8 between. The
  // second label is longer than its column, yet it must not push its value to the right.
  EXPECT_EQ(first.x - test::texts(h.graph.root(), "Plan").front()->frame().x, 60 + 8);
}

using test::FakeClipboard;

class GlassTextFieldTest : public testing::Test {
 protected:
  // The clipboard is set on the class and so shared by all copy buttons. TearDown resets it, or
  // the fake would stay in place for later tests.
  void SetUp() override { CopyMessageButton::setClipboard(clipboard); }
  void TearDown() override { CopyMessageButton::setClipboard(nullptr); }
  // gtest builds a new fixture for each test, so every test starts with a fresh fake, created
  // before SetUp hands it over.
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
};

// A field over a text the test holds.
struct Field {
  std::shared_ptr<std::string> text;
  bool secure, reveal, copy;
  AnyView body() const {
    // Both closures copy the shared pointer, so the string lives as long as the binding, even
    // after this Field is gone. The setter just stores the value and notifies no graph.
    Binding<std::string> binding([text = text] { return *text; }, [text = text](std::string v) { *text = std::move(v); });
    return AnyView(GlassTextField{.title = ContentText::verbatim("API Key"),
                                  .text = binding,
                                  .placeholder = ContentText::verbatim("sk-"),
                                  .isSecure = secure,
                                  .allowsReveal = reveal,
                                  .allowsCopy = copy});
  }
};

TEST_F(GlassTextFieldTest, ShowsTheButtonsOnlyForASecureFieldThatAllowsThem) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  struct Case {
    bool secure, reveal, copy;
    std::size_t buttons;
  };
  // The first case allows both buttons but is not secure, so it shows none. For a secure field
  // each permission adds one button: copy alone gives 1, and reveal with copy gives 2.
  for (const Case c : {Case{false, true, true, 0}, Case{true, false, false, 0}, Case{true, false, true, 1}, Case{true, true, true, 2}}) {
    SCOPED_TRACE(testing::Message() << c.secure << c.reveal << c.copy);
    Harness h(main, AnyView(Field{std::make_shared<std::string>("secret"), c.secure, c.reveal, c.copy}));
    EXPECT_EQ(test::ofKind(h.graph.root(), NodeKind::button).size(), c.buttons);
    const auto fields = test::ofKind(h.graph.root(), NodeKind::textField);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields.front()->payloadAs<TextFieldSpec>()->secure, c.secure);
  }
}

TEST_F(GlassTextFieldTest, RevealsOnRequestAndConfirmsACopyOnlyWhenTheClipboardTookIt) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(test::lightTheme());
  auto text = std::make_shared<std::string>("");
  Harness h(main, AnyView(Field{text, true, true, true}), {400, 100});
  auto secure = [&] { return test::ofKind(h.graph.root(), NodeKind::textField).front()->payloadAs<TextFieldSpec>()->secure; };
  auto clickSymbol = [&](const char* name) {
    const auto found = test::symbols(h.graph.root(), name);
    // The symbol's name also checks the state: "eye" can be clicked only while the text is hidden
    // and "eye.slash" only while it is revealed. On a mismatch the fatal check leaves this lambda
    // before front() is used, but the test goes on.
    ASSERT_EQ(found.size(), 1u) << name;
    h.click({found.front()->frame().midX(), found.front()->frame().midY()});
  };
  // An empty text cannot be copied.
  clickSymbol("doc.on.doc");
  EXPECT_TRUE(clipboard->writes.empty());
  clickSymbol("eye");
  EXPECT_FALSE(secure());
  clickSymbol("eye.slash");
  EXPECT_TRUE(secure());

  *text = "sk-123";
  // The string was changed behind the binding, which tells the graph nothing. Setting the root
  // again over the same string makes the view be evaluated with the new text.
  h.graph.setRoot(AnyView(Field{text, true, true, true}));
  h.settle();
  clipboard->accepts = false;
  clickSymbol("doc.on.doc");
  // The fake records the attempt even when it refuses it, so this write also counts in the list of
  // three compared below.
  EXPECT_EQ(clipboard->writes.size(), 1u);
  EXPECT_TRUE(test::symbols(h.graph.root(), "checkmark").empty());  // refused: no confirmation
  clipboard->accepts = true;
  clickSymbol("doc.on.doc");
  main.advance(1000ms);
  // The button shows the checkmark now but still copies. This is the third write, after the
  // refused one and the first accepted one.
  clickSymbol("checkmark");  // a second copy while confirming
  EXPECT_EQ(clipboard->writes, (std::vector<std::string>{"sk-123", "sk-123", "sk-123"}));
  // The second copy came 1000 ms after the first and does not restart the confirmation: the copy
  // symbol is back at 1500 ms, where a restarted 1.5 s would have lasted until 2500.
  main.advance(500ms);  // 1.5 s after the first successful copy
  h.settle();
  EXPECT_EQ(test::symbols(h.graph.root(), "doc.on.doc").size(), 1u);
}

}  // namespace
}  // namespace kivo::kivo_ui
