// The status popover without a display: the height arithmetic (room for the plugins' rows, when
// they scroll, what is reported and what the popup makes of it), the host menu rows with their
// identifiers, dividers and clicks, and the content height the view reports as it measures itself;
// the status icon's activity by source and its logo.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../KivoUICoreTests/NodeTree.hpp"
#include "../KivoUICoreTests/ViewTestSupport.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostStatusBarIcon.hpp"
#include "KivoDesktopShell/HostStatusBarPopover.hpp"
#include "KivoDesktopShell/HostWindowOpener.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "ProviderLogo/DefaultLogoProviding.hpp"
#include "ProviderMenuBar/DefaultMenuBarProviding.hpp"

namespace kivo::kivo_desktop {
namespace {

using kivo_factory::HostStatusBarConfiguration;
using kivo_factory::HostStatusMenuItem;
using ui_core::testing::GraphHarness;

TEST(StatusPopover, TheHeightsGiveTheRoomScrollingAndReportedHeight) {
  struct Case {
    const char* name;
    // The second height is the menu's and the third that of the plugins' rows; the first is taken
    // off the limit along with the menu's.
    HostStatusBarHeights heights;
    double limit;
    // Separate from the measured height: rows measured at 300 add nothing to the total when there
    // are no items.
    bool hasPluginItems;
    HostStatusBarPopoverLayout expected;
  };
  // The room is the limit less the first two heights, 800 - 60 - 120 = 620, but at least 160. The
  // section takes the smaller of the rows and the room, and the total adds it to the other two: 60
  // + 120 + 300 = 480. With the floor of 160 the total can pass the limit: 300 + 500 + 160 = 960.
  // An unmeasured menu makes the total 0, whatever the rest.
  const std::vector<Case> cases{
      {"rows fit", {60, 120, 300}, 800, true, {620, 300, false, 480}},
      {"rows scroll", {60, 120, 700}, 800, true, {620, 620, true, 800}},
      {"the room never drops under 160", {300, 500, 400}, 800, true, {160, 160, true, 960}},
      {"within half a point", {60, 120, 620.3}, 800, true, {620, 620, false, 800}},
      {"rows not measured yet", {60, 120, 0}, 800, true, {620, 0, false, 180}},
      {"no plugin rows", {60, 120, 300}, 800, false, {620, 300, false, 180}},
      {"the menu not measured", {60, 0, 300}, 800, true, {740, 300, false, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = HostStatusBarPopoverLayout::make(c.heights, c.limit, c.hasPluginItems);
    EXPECT_DOUBLE_EQ(layout.availablePluginHeight, c.expected.availablePluginHeight);
    EXPECT_DOUBLE_EQ(layout.pluginSectionHeight, c.expected.pluginSectionHeight);
    EXPECT_EQ(layout.isScrollable, c.expected.isScrollable);
    EXPECT_DOUBLE_EQ(layout.totalHeight, c.expected.totalHeight);
  }
}

TEST(StatusPopover, TheEdgesShowWhereScrolledRowsGoOn) {
  struct Case {
    double offset, container, content;
    HostStatusBarScrollEdges expected;
  };
  // The first flag stands for rows above, the second for rows below. At offset 80, 80 + 620
  // reaches the end at 700, so only the upper edge shows; at 40 there are 40 points hidden on
  // either side. A remainder of just half a point counts as none.
  for (const auto& c : std::vector<Case>{{0, 620, 700, {false, true}},
                                         {80, 620, 700, {true, false}},
                                         {40, 620, 700, {true, true}},
                                         {0, 620, 620.5, {false, false}},
                                         {0.5, 300, 300, {false, false}}}) {
    SCOPED_TRACE(testing::Message() << c.offset << " of " << c.content << " in " << c.container);
    EXPECT_EQ(HostStatusBarScrollEdges::make(c.offset, c.container, c.content), c.expected);
  }
}

TEST(StatusPopover, TheLimitComesFromTheScreenAndThePopupKeepsWithinIt) {
  EXPECT_DOUBLE_EQ(hostStatusBarMaximumContentHeight(900, 800), 800);
  // The screen gives up 32 points: 700 - 32 = 668. On a screen of 900 that leaves 868, so the
  // configured 800 wins above. With no screen known the result is that of a 900-point one.
  EXPECT_DOUBLE_EQ(hostStatusBarMaximumContentHeight(700, 800), 668);
  EXPECT_DOUBLE_EQ(hostStatusBarMaximumContentHeight(std::nullopt, 1000), 868);

  HostStatusBarPopupHeight popup(800);
  // `update` returns the height to apply, or nothing if the popup should stay as it is. The 960
  // that the layout can report is cut to the limit here.
  EXPECT_EQ(popup.update(960), 800.0);
  EXPECT_EQ(popup.update(800.3), std::nullopt) << "under half a point from the height it has";
  EXPECT_EQ(popup.update(480), 480.0);
  // A report of 0 still leaves the popup one point high.
  EXPECT_EQ(popup.update(0), 1.0);
  EXPECT_EQ(popup.current(), 1.0);
}

// A popover of the test identity, `width` wide, that records its reports and the windows the
// shared opener is asked for.
struct Popover {
  // Without `items` the menu has its default rows; an empty list means no rows at all.
  explicit Popover(std::optional<std::vector<HostStatusMenuItem>> items,
                   std::shared_ptr<provider_menu_bar::MenuBarProviding> menuBar = nullptr) {
    identity.appName = "Kivo";
    identity.accessibilityPrefix = "kivo";
    identity.mainWindowID = "main";
    identity.settingsWindowID = "settings";
    HostStatusBarConfiguration configuration{.statusViewHeight = 20, .popoverWidth = 300, .popoverMaximumHeight = 800,
                                             .activatesApplication = true, .menuItems = std::move(items)};
    // Both this callback and the opener's keep `this`, so a `Popover` has to stay where it was
    // built. Its destructor and its `unique_ptr` member already rule out moving and copying it.
    view = std::make_unique<GraphHarness>(
        ui_core::AnyView(HostStatusBarHostView(identity, configuration, std::move(menuBar), {}, 800,
                                               [this](double height) { reports.push_back(height); })),
        ui_core::Size{300, 1000});
    // The opener is shared by the whole process, so the popover built last receives the requests.
    HostWindowOpener::shared().installOpenAction([this](const std::string& id) { log.push_back("open " + id); });
    settle();
  }
  // Takes the action out of the shared opener before `log`, which it writes to, is gone.
  ~Popover() { HostWindowOpener::shared().reset(); }
  // Measures, reports and measures again until nothing changes.
  void settle() {
    // A fixed number of rounds, with no check for a change: a height measured in one refresh can
    // alter the layout of the next.
    for (int i = 0; i < 6; ++i) view->refresh();
  }

  kivo_factory::HostIdentity identity;
  std::vector<double> reports;
  std::vector<std::string> log;
  // Declared last and so destroyed first, while `reports` is still there for its callback.
  std::unique_ptr<GraphHarness> view;
};

TEST(StatusPopover, TheDefaultRowsAreDividedCarryTheirIdentifiersAndOpenTheirWindows) {
  Popover popover(std::nullopt);
  const auto& root = popover.view->graph.root();
  for (const char* text : {"Kivo", "Settings...", "Quit"}) EXPECT_TRUE(ui_core::testing::showsText(root, text)) << text;
  // Three rows, hence two dividers between them.
  EXPECT_EQ(ui_core::testing::countViewsOf(root, typeid(kivo_ui::AppDivider)), 2);
  popover.view->click("kivo.statusbar.settings");
  popover.view->click("kivo.statusbar.main");
  EXPECT_EQ(popover.log, (std::vector<std::string>{"open settings", "open main"}));
  ASSERT_FALSE(popover.reports.empty());
  EXPECT_GT(popover.reports.back(), 100);
}

TEST(StatusPopover, ARowWithAWindowAndAnActionOpensTheWindowFirstAndAnEmptyMenuReportsNothing) {
  // Declared before both popovers, so it outlives the callbacks that refer to it.
  std::vector<std::string> log;
  Popover both({{HostStatusMenuItem{"Both", "main", std::nullopt, false, [&log] { log.push_back("action"); }}}});
  // Replaces the action that the constructor installed, so that the window and the row's own
  // action write to one log and their order can be compared.
  HostWindowOpener::shared().installOpenAction([&log](const std::string& id) { log.push_back("open " + id); });
  both.view->click("kivo.menu-item");
  EXPECT_EQ(log, (std::vector<std::string>{"open main", "action"}));

  // With no rows the menu's height stays 0, which makes the total 0 as in the layout test, and
  // such a total is not reported.
  Popover empty(std::vector<HostStatusMenuItem>{});
  EXPECT_TRUE(empty.reports.empty()) << "the menu is never measured above 0";
}

TEST(StatusPopover, PluginRowsAddTheirHeightAndANewRowIsMeasuredAgain) {
  auto menuBar = std::make_shared<provider_menu_bar::DefaultMenuBarProviding>();
  Popover popover(std::nullopt, menuBar);
  ASSERT_FALSE(popover.reports.empty());
  // The checks below compare differences with this height, so the size of the menu's text drops
  // out of them.
  const double withoutRows = popover.reports.back();
  // The builder is called after this lambda has returned, so it holds copies of `id` and `height`.
  // The fixed height makes the growth of the popover predictable.
  const auto row = [](std::string id, double height) {
    return provider_menu_bar::MenuBarContribution{
        id, id, 0, "test", [id, height] { return ui_core::Text(id).frame(std::nullopt, height); }};
  };
  menuBar->setPopupItems({row("first", 40)});
  popover.settle();
  EXPECT_TRUE(ui_core::testing::showsText(popover.view->graph.root(), "first"));
  const double oneRow = popover.reports.back();
  EXPECT_NEAR(oneRow - withoutRows, 40 + 2, 1.5) << "the row between its two dividers";
  // The list replaces the one before, so "first" is named again; were it added instead, the
  // popover would grow by a third row.
  menuBar->setPopupItems({row("first", 40), row("second", 60)});
  popover.settle();
  EXPECT_NEAR(popover.reports.back() - oneRow, 60 + 1, 1.5) << "the second row and the divider before it";
}

TEST(StatusIcon, EachSourceSwitchesOnlyItsOwnActivity) {
  HostStatusBarActivity activity;
  EXPECT_FALSE(activity.handle(false, "never"));
  EXPECT_TRUE(activity.activeSources().empty());

  // The result tells whether the icon as a whole went on or off, not whether this source did: true
  // for the first source to start and the last to stop, false for "agent" joining and "download"
  // leaving in between.
  EXPECT_TRUE(activity.handle(true, "download"));
  EXPECT_FALSE(activity.handle(true, "agent"));
  EXPECT_FALSE(activity.handle(false, "download"));
  EXPECT_TRUE(activity.isActive()) << "the agent is still active";
  EXPECT_TRUE(activity.handle(false, "agent"));
  EXPECT_FALSE(activity.isActive());
}

TEST(StatusIcon, TheLogoIsTheSelectedOrFirstItemInTheHighlightedSceneWhenAskedAndAPlaceholderWithoutItems) {
  auto kernel = std::make_shared<kernel_core::KernelCoreContainer>();
  auto logos = std::make_shared<provider_logo::DefaultLogoProviding>();
  // Registered under the interface type, under which the icon looks it up.
  kernel->registerProvider<provider_logo::LogoProviding>(logos);
  using provider_logo::LogoScene;
  const auto draw = [](const ui_core::AnyView& view) {
    GraphHarness harness(view, {20, 20});
    return ui_core::testing::textsBelow(harness.graph.root());
  };
  const HostStatusBarConfiguration configuration{};
  // Has to come before the items are registered, as the placeholder shows only while there are
  // none.
  EXPECT_EQ(ui_core::testing::countSymbolsNamed(GraphHarness(makeHostStatusBarIcon(kernel, configuration, false)).graph.root(),
                                                "app.dashed"),
            1);
  // The text names both the item and the kind of scene, so one string shows which logo was picked
  // and how it was asked to draw itself.
  const auto logo = [](std::string id, std::int64_t order) {
    return provider_logo::LogoItem{id, order, [id](LogoScene scene) {
                                     return ui_core::Text(id + (scene == LogoScene::statusBarHighlighted ? " lit" : " plain"));
                                   }};
  };
  logos->registerItem(logo("first", 1));
  logos->registerItem(logo("second", 2));
  // An id that matches no item falls back to the first one and does not leave the icon empty.
  EXPECT_EQ(draw(ui_core::AnyView(HostLogoView{kernel, LogoScene::general, "none of them"})),
            (std::vector<std::string>{"first plain"}));
  EXPECT_EQ(draw(ui_core::AnyView(HostLogoView{kernel, LogoScene::general, "second"})), (std::vector<std::string>{"second plain"}));
  EXPECT_EQ(draw(makeHostStatusBarIcon(kernel, configuration, true)), (std::vector<std::string>{"first lit"}));
  // The provider's own flag lights the logo too, although the caller passes false.
  logos->setLogoHighlighted(true);
  EXPECT_EQ(draw(makeHostStatusBarIcon(kernel, configuration, false)), (std::vector<std::string>{"first lit"}));

  HostStatusBarConfiguration own;
  // A configured icon view comes before the logo items, even while highlighted.
  own.makeIconView = [](kernel_core::KernelCoreContainer&) { return ui_core::Text("own"); };
  EXPECT_EQ(draw(makeHostStatusBarIcon(kernel, own, true)), (std::vector<std::string>{"own"}));
}

}  // namespace
}  // namespace kivo::kivo_desktop
