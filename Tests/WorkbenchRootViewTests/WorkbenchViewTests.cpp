// The workbench window's views as node trees: the activity bar, the content host, the rail, the
// root host with its split view and welcome view, and the split pane's arithmetic.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Controls/SplitView.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Support/MemoryLengthStore.hpp"
#include "ProviderActivityBar/ActivityBarView.hpp"
#include "ProviderActivityBar/DefaultActivityBarProviding.hpp"
#include "ProviderContentView/DefaultContentViewProviding.hpp"
#include "ProviderRailView/DefaultRailViewProviding.hpp"
#include "ProviderRootView/RootViewPane.hpp"
#include "Support/NamedView.hpp"
#include "WorkbenchRootView/ConfigurableRootViewProviding.hpp"
#include "WorkbenchRootView/WorkbenchRootViewProviding.hpp"
#include "WorkbenchRootView/WorkbenchRootViews.hpp"
#include "WorkbenchRootView/WorkbenchSplitPane.hpp"

namespace kivo::workbench_root_view {
namespace {

using namespace ui_core;
using ui_core::testing::GraphHarness;
using provider_activity_bar::ActivityBarItem;
using ui_core::testing::collectNodes;
using ui_core::testing::showsText;

// The caller names the view type and the helper hands on its typeid, so a test can expect an exact
// number of one kind of view, such as one AppDivider or none.
template <class V>
int countViews(const Node& root) {
  return ui_core::testing::countViewsOf(root, typeid(V));
}

// The comparison yields 0 or 1, so a visited node raises the count just when its kind is button.
int countButtons(const Node& root) {
  int count = 0;
  collectNodes(root, [&](const Node& node) { count += node.kind == NodeKind::button; });
  return count;
}

// A view with state of its own: a counter its button raises, identified "counter".
struct Counter {
  // Without data members, two Counters compare equal at all times. The number lives in the
  // context's state slot 0, not in the struct, which makes the view a probe: "count 1" after an
  // update means the state was kept, "count 0" means the view was built afresh.
  bool operator==(const Counter&) const = default;
  AnyView body(ViewContext& context) const {
    // The button's action holds a copy of the state handle, not of the number, so a click reads
    // the current value, adds one and stores it. The tests refresh after the click before they
    // look at the text.
    const auto count = context.state(0);
    return Button(Text("count " + std::to_string(count.get())), [count] { count.set(count.get() + 1); })
        .accessibilityIdentifier("counter");
  }
};

// Shows its content while `shown` is set: the appear and disappear of what it hosts.
struct Presence : ObservableObject {
  bool shown = true;
  // Goes through publish instead of a bare assignment, so that a Presenter observing this object
  // learns of the change and switches its content at the next refresh.
  void set(bool value) { publish(shown, value); }
};
struct Presenter {
  std::shared_ptr<Presence> presence;
  AnyView content;
  AnyView body(ViewContext& context) const {
    // The body registers its interest before it reads `shown`; without that, a later set would
    // leave the tree as it is.
    context.observe(presence);
    return If(presence->shown, content);
  }
};

// Just the id and the order differ between entries; the rest is fixed. entry("a", 0) carries the
// texts "a" and "a title".
ActivityBarItem entry(std::string id, std::int64_t order) {
  return ActivityBarItem{id, id + " title", "folder", order, std::nullopt, false, false, {}};
}

// The test plays the event source itself. Its subscribe function stores the callback in `raise`,
// so events can be fired by hand at chosen moments, while two counters tell a rebuild (neither
// moves) from a departure (cancels rises) and a return (subscriptions rises).
TEST(ObservedRevision, SubscribesOncePerAppearanceAndCancelsWhenTheViewLeaves) {
  int subscriptions = 0, cancels = 0;
  std::function<void()> raise;
  // A local struct cannot use the test's local variables directly, so the handle takes a pointer
  // to the outer counter. That also lets the test read the count while the handle itself is owned
  // elsewhere.
  struct Handle : platform::observation::ObservationHandle {
    int* cancels;
    bool cancelled = false;
    explicit Handle(int* c) : cancels(c) {}
    void cancel() override { ++*cancels, cancelled = true; }
    bool isCancelled() const override { return cancelled; }
  };
  // Builds its ObservedRevision anew in every body call, so whatever must last between calls has
  // to sit with the context. The subscription count below shows that a repeated body does not
  // subscribe again.
  struct Host {
    ObservedRevision::Subscribe subscribe;
    AnyView body(ViewContext& context) const {
      const ObservedRevision observation(context);
      return observation.attach(AnyView(Counter{}), subscribe);
    }
  };
  auto presence = std::make_shared<Presence>();
  // The lambda works on `subscriptions`, `cancels` and `raise` by reference. They are declared
  // before the harness and so are destroyed after it, which keeps them valid for a handle that is
  // cancelled during teardown.
  GraphHarness harness(AnyView(Presenter{presence, AnyView(Host{[&](std::function<void()> bump) {
                         ++subscriptions;
                         raise = std::move(bump);
                         return std::make_shared<Handle>(&cancels);
                       }})}));
  harness.refresh();
  // Has to stop the test on failure: without a subscription `raise` is an empty std::function, and
  // calling it below would throw.
  ASSERT_EQ(subscriptions, 1);
  harness.click("counter");
  harness.refresh();
  EXPECT_TRUE(showsText(harness.graph.root(), "count 1"));
  // An event builds the content afresh (its state starts over) without subscribing again.
  raise();
  harness.refresh();
  EXPECT_TRUE(showsText(harness.graph.root(), "count 0"));
  EXPECT_EQ(subscriptions, 1);
  EXPECT_EQ(cancels, 0);
  presence->set(false);
  harness.refresh();
  EXPECT_EQ(cancels, 1);
  raise();  // a late event after the view left only stores
  harness.refresh();
  // Coming back calls subscribe a second time, which also replaces the callback stored in `raise`
  // with the one for the new appearance.
  presence->set(true);
  harness.refresh();
  EXPECT_EQ(subscriptions, 2) << "a view that comes back subscribes anew";
}

// The counts run across the threshold: 0 and 1 must draw no column at all, 2 is the first that
// does, and 3 shows that the number of buttons follows the number of entries.
TEST(ActivityBarView, DrawsNothingBelowTwoEntriesAndA48PointColumnFromTwoOn) {
  for (const std::size_t count : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(count);
    auto bar = std::make_shared<provider_activity_bar::DefaultActivityBarProviding>();
    std::vector<ActivityBarItem> items;
    for (std::size_t i = 0; i < count; ++i) items.push_back(entry("e" + std::to_string(i), std::int64_t(i)));
    bar->setItems(items);
    // The spacer takes what the bar leaves of the 300 points, so the 48 measured below is the
    // bar's own width and not the window's.
    GraphHarness harness(HStack({bar->makeActivityBarView(), Spacer()}, {.spacing = 0}), {300, 400});
    harness.refresh();
    Node* column = harness.graph.findByIdentifier("activityBar");
    // Without a column there is no frame to measure, so these counts end after checking that no
    // button was drawn elsewhere either.
    if (count < 2) {
      EXPECT_EQ(column, nullptr);
      EXPECT_EQ(countButtons(harness.graph.root()), 0);
      continue;
    }
    ASSERT_TRUE(column);
    EXPECT_EQ(column->frame().width, 48);
    EXPECT_EQ(column->frame().height, 400);
    EXPECT_EQ(countButtons(*column), int(count));
  }
}

// Ids need not be unique. Two of the three entries share one, and a list that told its rows apart
// by id alone would come out with two buttons instead of three.
TEST(ActivityBarView, EntriesWithOneIdAreEachDrawn) {
  auto bar = std::make_shared<provider_activity_bar::DefaultActivityBarProviding>();
  bar->setItems({entry("same", 0), entry("same", 1), entry("other", 2)});
  GraphHarness harness(bar->makeActivityBarView(), {48, 400});
  harness.refresh();
  EXPECT_EQ(countButtons(harness.graph.root()), 3);
}

TEST(ActivityBarView, AButtonActivatesItsEntryAndTheContextMenuAsksForTheSettingsWindow) {
  auto bar = std::make_shared<provider_activity_bar::DefaultActivityBarProviding>();
  bar->setItems({entry("a", 0), entry("b", 1)});
  GraphHarness harness(bar->makeActivityBarView(), {48, 400});
  harness.refresh();
  // Nothing has been activated yet: the first entry became the active one just by being set. This
  // makes the later change to "b" a real change.
  ASSERT_EQ(bar->activeItemID(), "a");
  // These are plain pointers into the graph's tree. They are used before the next refresh, which
  // may replace the nodes they point to.
  std::vector<const Node*> buttons;
  collectNodes(harness.graph.root(), [&](const Node& node) {
    if (node.kind == NodeKind::button) buttons.push_back(&node);
  });
  // Guards the index 1 below, which stands for entry "b" because the buttons are collected in the
  // order of the entries.
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_TRUE(harness.graph.activate(buttons[1]->id));
  harness.refresh();
  EXPECT_EQ(bar->activeItemID(), "b");

  // Starts as true, so the final check for false passes just when the observer has run and found
  // no user info; a notification that never came cannot satisfy it.
  int posted = 0;
  bool withUserInfo = true;
  auto observer = platform::notifications::NotificationCenter::defaultCenter().addObserver(
      provider_activity_bar::openSettingsNotificationName, nullptr, [&](const platform::notifications::Notification& note) {
        ++posted;
        withUserInfo = note.userInfo.has_value();
      });
  // The point lies midway across the 48-point column and 10 points above its lower end at 400, so
  // the menu is asked for on the column's own area, far from its top.
  const auto menu = harness.graph.contextMenu({24, 390});
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 1u);
  EXPECT_EQ(menu->front().title, "Open Settings");
  EXPECT_EQ(menu->front().symbol, "gearshape");
  menu->front().action();
  // The count is read directly after the action, with no refresh between, so the notification has
  // to be delivered synchronously.
  EXPECT_EQ(posted, 1);
  EXPECT_FALSE(withUserInfo);
}

// A Counter serves as the registered content, so its number shows whether the host kept the view
// or built it again.
TEST(ContentHostView, ShowsThePlaceholderUntilContentComesAndRebuildsTheContentAtEveryEvent) {
  auto content = std::make_shared<provider_content_view::DefaultContentViewProviding>();
  GraphHarness harness(content->makeContentView(), {400, 300});
  harness.refresh();
  EXPECT_TRUE(showsText(harness.graph.root(), "No plugin view registered"));

  // Content arrives after the host was drawn, so the placeholder has to give way through an update
  // and not through a new harness.
  content->registerEntry("counter", 0, AnyView(Counter{}));
  harness.refresh();
  EXPECT_FALSE(showsText(harness.graph.root(), "No plugin view registered"));
  harness.click("counter");
  harness.refresh();
  EXPECT_TRUE(showsText(harness.graph.root(), "count 1"));
  // The same entry again changes nothing visible, yet the hosted view starts over.
  content->registerEntry("counter", 0, AnyView(Counter{}));
  harness.refresh();
  EXPECT_TRUE(showsText(harness.graph.root(), "count 0"));

  // Two entries: the lower order on top, with no space between them.
  content->clearContent();
  // Registered in the reverse of the expected arrangement: "below" comes first but has order 2, so
  // the order of registration alone would put it on top.
  content->registerEntry("below", 2, AnyView(Text("below").accessibilityIdentifier("below")));
  content->registerEntry("above", 1, AnyView(Text("above").accessibilityIdentifier("above")));
  harness.refresh();
  EXPECT_EQ(harness.frame("above").maxY(), harness.frame("below").minY());
}

// The builder captures the id by value, because it runs long after this function has returned.
// tab("t1") shows "t1 content", a text that differs from its title and so cannot be mistaken for a
// tab button's label.
provider_rail_view::RailTabItem tab(std::string id) {
  return {id, provider_rail_view::RailViewCategory::general, id, "folder", 0,
          [id] { return AnyView(Text(id + " content")); }};
}
// A height of nullopt leaves the choice to the rail, which the test below finds to be 44 points; a
// given height such as 120 is used as it is.
provider_rail_view::RailBottomItem bottom(std::string id, std::optional<double> height) {
  return {id, 0, height, [id] { return AnyView(Rectangle(blackColor).accessibilityIdentifier(id)); }};
}

// The bottom rows are set in every case, also in "nothing", where the rail must still stay
// undrawn: bottom rows alone do not bring it up. One tab shows its content without a tab bar, and
// two tabs add one button for each.
TEST(RailView, DrawsSectionsOrTabsWithTheirBarFromTwoTabsAndBottomRowsWithDividersBetween) {
  struct Case {
    const char* name;
    std::vector<std::string> tabs;
    bool sections;
    bool drawn;
    int tabButtons;
    std::string shownContent;
  };
  for (const Case& c : {Case{"nothing", {}, false, false, 0, ""}, Case{"one tab", {"t1"}, false, true, 0, "t1 content"},
                        Case{"two tabs", {"t1", "t2"}, false, true, 2, "t1 content"},
                        Case{"sections win", {"t1", "t2"}, true, true, 0, "section"}}) {
    SCOPED_TRACE(c.name);
    auto rail = std::make_shared<provider_rail_view::DefaultRailViewProviding>(
        std::set<provider_rail_view::RailViewCategory>{provider_rail_view::RailViewCategory::general}, std::nullopt, nullptr);
    std::vector<provider_rail_view::RailTabItem> tabs;
    for (const auto& id : c.tabs) tabs.push_back(tab(id));
    rail->setTabs(tabs);
    // Set on top of the tabs, not in place of them. With both present the section is drawn and no
    // tab button remains, hence 0 buttons in that case although two tabs exist.
    if (c.sections) rail->setSections({{"s", 0, [] { return AnyView(Text("section")); }}});
    rail->setBottomItems({bottom("b1", std::nullopt), bottom("b2", 120.0), bottom("b3", std::nullopt)});
    GraphHarness harness(rail->makeRailView(), {240, 600});
    harness.refresh();
    Node* drawn = harness.graph.findByIdentifier("rail");
    // Compares presence with the expectation first, so the frame lookups below are reached just
    // when a rail is there and was meant to be.
    ASSERT_EQ(drawn != nullptr, c.drawn);
    if (!drawn) continue;
    EXPECT_EQ(countButtons(*drawn), c.tabButtons);
    EXPECT_TRUE(showsText(*drawn, c.shownContent));
    EXPECT_EQ(harness.frame("b1").height, 44);
    EXPECT_EQ(harness.frame("b2").height, 120);
    // Three rows have two gaps between them. The check is a lower bound because the count takes in
    // every AppDivider under the rail, wherever it stands.
    int dividers = 0;
    // The null test must come before the dereference: nodes without a view type are visited as
    // well, and they add 0.
    collectNodes(*drawn, [&](const Node& node) { dividers += node.viewType && *node.viewType == typeid(kivo_ui::AppDivider); });
    EXPECT_GE(dividers, 2);
  }
}

TEST(RailView, FollowsTheRailButNotItsWidthAndSaysItAppearedOnce) {
  auto rail = std::make_shared<provider_rail_view::DefaultRailViewProviding>(
      std::set<provider_rail_view::RailViewCategory>{provider_rail_view::RailViewCategory::general}, std::nullopt, nullptr);
  rail->setTabs({tab("t1"), tab("t2")});
  int appeared = 0;
  // Observes before the harness exists, since the appearance is announced during the first build
  // and refresh; a later observer would miss it.
  auto handle = rail->observe([&](const provider_rail_view::RailViewProvidingEvent& event) {
    appeared += std::holds_alternative<provider_rail_view::rail_event::DidAppear>(event);
  });
  GraphHarness harness(rail->makeRailView(), {240, 600});
  harness.refresh();
  EXPECT_EQ(appeared, 1);
  rail->activateTab("t2");
  harness.refresh();
  EXPECT_TRUE(showsText(harness.graph.root(), "t2 content"));
  EXPECT_FALSE(showsText(harness.graph.root(), "t1 content"));
}

// A root provider in shared ownership, with the regions a test gives it.
std::shared_ptr<WorkbenchRootViewProviding> makeRoot(WorkbenchLayoutConfiguration layout = WorkbenchLayoutConfiguration::defaultConfiguration()) {
  return std::make_shared<WorkbenchRootViewProviding>(std::move(layout), "test");
}

// The same harness is kept throughout, so the regions are placed, shown and hidden by updating a
// living tree. The welcome view has to leave by itself once other regions are set.
TEST(WorkbenchRootHost, PlacesTheRegionsAndShowsTheWelcomeViewWhenNothingElseIsThere) {
  auto root = makeRoot();
  GraphHarness harness(root->makeComposedContentView(), {1000, 700});
  harness.refresh();
  EXPECT_EQ(harness.frame("root.main").width, 1000);
  EXPECT_TRUE(harness.graph.findByIdentifier("root.welcome.title"));
  EXPECT_TRUE(harness.graph.findByIdentifier("root.welcome.description"));

  root->setToolbarView(AnyView(Text("bar").frame(std::nullopt, 44.0).accessibilityIdentifier("toolbar")));
  root->setActivityBarView(AnyView(Rectangle(blackColor).frame(48.0, std::nullopt).accessibilityIdentifier("bar")));
  root->setRailView(AnyView(Rectangle(blackColor).accessibilityIdentifier("rail")));
  root->setContentView(AnyView(Rectangle(whiteColor).accessibilityIdentifier("content")));
  harness.refresh();
  EXPECT_EQ(harness.frame("toolbar").y, 0);
  EXPECT_EQ(harness.frame("bar").x, 0);
  // A lower bound, not an equality, which leaves room for something drawn between the 44-point
  // toolbar and the bar.
  EXPECT_GE(harness.frame("bar").y, 44);
  EXPECT_EQ(harness.frame("rail").x, 48) << "the rail starts after the activity bar";
  EXPECT_EQ(harness.frame("content").x, 48 + 240) << "and is as wide as its ideal width";
  EXPECT_FALSE(harness.graph.findByIdentifier("root.welcome.title"));

  root->setRailViewVisible(false);
  harness.refresh();
  EXPECT_FALSE(harness.graph.findByIdentifier("rail"));
  // The hidden rail gives back its 240 points, so the content moves from 288 to 48, the end of the
  // activity bar.
  EXPECT_EQ(harness.frame("content").x, 48);
}

// The Counter in the content region is the measure: a change of width must leave it at 1, while a
// toolbar view arriving resets it to 0.
TEST(WorkbenchRootHost, OnlyAToolbarOrActivityBarViewComingOrGoingBuildsTheHostAfresh) {
  auto root = makeRoot();
  auto rail = std::make_shared<provider_rail_view::DefaultRailViewProviding>(
      std::set<provider_rail_view::RailViewCategory>{provider_rail_view::RailViewCategory::general}, std::nullopt, nullptr);
  rail->setTabs({tab("t1")});
  rail->activateWidthOwner("owner", std::make_shared<kivo::test::MemoryLengthStore>(), provider_rail_view::RailViewWidth::defaultWidth());
  root->bindRailVisibility(rail);
  // The root does not set the width itself: a request goes through this closure to the rail, and
  // the root reads the result back from the bound rail. The closure holds a shared pointer, so the
  // rail lives at least as long as the closure does.
  root->bindRailWidth(rail, [rail](double width) { rail->resizeRail(width); });
  root->setRailView(rail->makeRailView());
  root->setContentView(AnyView(Counter{}));
  GraphHarness harness(root->makeComposedContentView(), {1000, 700});
  harness.refresh();
  harness.click("counter");
  harness.refresh();
  ASSERT_TRUE(showsText(harness.graph.root(), "count 1"));
  // Makes the full round trip: root to closure, closure to rail, and back through the binding, so
  // that 300 is what the root reports as the ideal width.
  root->resizeRail(300);
  harness.refresh();
  EXPECT_EQ(root->railWidth().idealWidth(), 300);
  EXPECT_TRUE(showsText(harness.graph.root(), "count 1")) << "a rail width keeps the content's state";
  root->setToolbarView(AnyView(Text("bar")));
  harness.refresh();
  EXPECT_TRUE(showsText(harness.graph.root(), "count 0")) << "a toolbar view coming builds the host afresh";
}

// A toolbar view is registered all the same, so its absence can come just from the layout's
// setting.
TEST(WorkbenchRootHost, LeavesTheToolbarOutWhenTheLayoutSaysSo) {
  auto layout = WorkbenchLayoutConfiguration::withoutToolbar();
  auto root = makeRoot(layout);
  root->setToolbarView(AnyView(Text("bar").accessibilityIdentifier("toolbar")));
  GraphHarness harness(root->makeComposedContentView(), {800, 600});
  harness.refresh();
  EXPECT_FALSE(harness.graph.findByIdentifier("toolbar"));
}

TEST(WorkbenchRootHost, WrapsTheOverlaysInOrderAndShowsOneRegisteredLater) {
  auto root = makeRoot();
  GraphHarness harness(root->makeComposedContentView(), {800, 600});
  harness.refresh();
  std::vector<std::string> order;
  // Two levels of closure: the outer one fixes the name, the inner one is the overlay itself.
  // `name` is captured by value because the overlay runs later, `order` by reference so that all
  // the calls append to one list. The wrapped view goes into the stack, so nothing beneath is
  // lost.
  auto wrapper = [&order](std::string name) {
    return [&order, name](AnyView inner) {
      order.push_back(name);
      return ZStack({inner, Text(name).accessibilityIdentifier(name)});
    };
  };
  // Listed with the higher order first, so the list's own sequence would give the wrong nesting.
  // The overlay of order 10 must wrap first and end up inside the one of order 20.
  root->registerOverlays({{"outer", 20, wrapper("outer")}, {"inner", 10, wrapper("inner")}});
  harness.refresh();
  EXPECT_TRUE(harness.graph.findByIdentifier("inner"));
  EXPECT_TRUE(harness.graph.findByIdentifier("outer"));
  // The overlays may be built more than once and `order` keeps every call, so just the last two
  // entries, the latest build, are compared.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[order.size() - 2], "inner");
  EXPECT_EQ(order.back(), "outer");
}

TEST(ConfigurableRootHost, ShowsTheToolbarOnlyWhenTheLayoutTheRegionAndAViewAllSayYes) {
  struct Case {
    const char* name;
    bool layoutToolbar, regionHidden, viewRegistered, shown;
  };
  // Each failing case switches off exactly one of the three conditions and leaves the other two
  // met, so a condition that was ignored would show up in its own case.
  for (const Case& c : {Case{"all yes", true, false, true, true}, Case{"layout without toolbar", false, false, true, false},
                        Case{"region hidden", true, true, true, false}, Case{"no view", true, false, false, false}}) {
    SCOPED_TRACE(c.name);
    auto layout = RootViewLayoutConfiguration::fullChrome();
    layout.showsToolbar = c.layoutToolbar;
    auto root = std::make_shared<ConfigurableRootViewProviding>(layout);
    if (c.viewRegistered) root->setToolbarView(AnyView(Rectangle(blackColor).frame(std::nullopt, 30.0).accessibilityIdentifier("toolbar")));
    root->setRegionHidden(c.regionHidden, provider_root_view::RootViewRegion::toolbar);
    GraphHarness harness(root->makeComposedContentView(), {600, 400});
    harness.refresh();
    EXPECT_EQ(harness.graph.findByIdentifier("toolbar") != nullptr, c.shown);
    // The divider belongs to the toolbar: it comes and goes with it, so none is left at the top
    // when the toolbar is missing.
    EXPECT_EQ(countViews<kivo_ui::AppDivider>(harness.graph.root()), c.shown ? 1 : 0);
    EXPECT_TRUE(showsText(harness.graph.root(), layout.emptyStateTitle)) << "no content: the empty state";
  }
}

TEST(WorkbenchMainContent, LaysOutTheTrailingPaneByTheProvidersState) {
  struct Case {
    const char* name;
    bool content;
    bool contentHidden;
    bool paneVisible;
    bool expectContent;
    bool expectPane;
    double paneX;  // where the pane starts in an 800-point area (-1: not checked)
  };
  // Hidden content counts like no content: the pane then starts at 0 and fills the area. Beside
  // visible content it keeps its ideal width of 320 and starts at 800 - 320 = 480.
  for (const Case& c : {Case{"pane beside content", true, false, true, true, true, 800 - 320},
                        Case{"pane alone fills", false, false, true, false, true, 0},
                        Case{"hidden content, visible pane", true, true, true, false, true, 0},
                        Case{"hidden content, no pane", true, true, false, false, false, -1},
                        Case{"no pane", true, false, false, true, false, -1}}) {
    SCOPED_TRACE(c.name);
    auto root = makeRoot();
    if (c.content) root->setContentView(AnyView(Rectangle(whiteColor).accessibilityIdentifier("content")));
    root->setContentViewHidden(c.contentHidden);
    auto pane = std::make_shared<provider_root_view::RootViewPane>(
        "pane", c.paneVisible, AnyView(Rectangle(blackColor).accessibilityIdentifier("pane")), 280, 320, 600);
    root->setTrailingPane(pane);
    GraphHarness harness(root->makeComposedContentView(), {800, 600});
    harness.refresh();
    EXPECT_EQ(harness.graph.findByIdentifier("content") != nullptr, c.expectContent);
    EXPECT_EQ(harness.graph.findByIdentifier("pane") != nullptr, c.expectPane);
    // The cases marked -1 have no pane in the tree, so there is no frame to ask for.
    if (c.paneX >= 0) {
      EXPECT_EQ(harness.frame("pane").x, c.paneX);
    }
  }
}

TEST(WorkbenchSplitPane, KeepsTheSizedPaneInItsBoundsAndGivesTheOtherItsMinimumFirst) {
  struct Case {
    double wanted, minimum, maximum, expected;
  };
  // Beyond plain clamping, three rules are fixed here. When the bounds cross, the minimum wins
  // (300 in 400...200 gives 400). A wanted length that is not a number becomes the minimum (180).
  // A negative minimum does no harm to a length above it (50 stays 50).
  for (const Case& c : {Case{240, 180, 400, 240}, Case{100, 180, 400, 180}, Case{900, 180, 400, 400}, Case{300, 400, 200, 400},
                        Case{NAN, 180, 400, 180}, Case{50, -20, 400, 50}}) {
    SCOPED_TRACE(::testing::Message() << c.wanted << " in " << c.minimum << "..." << c.maximum);
    EXPECT_EQ(WorkbenchSplitPane::fittedLength(c.wanted, c.minimum, c.maximum), c.expected);
  }
  // In a split too short for both, the other pane keeps its minimum and the sized one gives way.
  WorkbenchSplitPane split{.first = AnyView(Rectangle(blackColor).accessibilityIdentifier("column")),
                           .second = AnyView(Rectangle(whiteColor).accessibilityIdentifier("pane")),
                           .sizedPane = WorkbenchSplitPane::SizedPane::second,
                           .minimum = 100,
                           .length = 400,
                           .maximum = 600,
                           .otherMinimum = 280};
  // Of 500 points the column takes its minimum of 280 first, and 500 - 280 = 220 remain for the
  // pane that wants 400. The two widths add up to the full 500, so the divider takes no space of
  // its own.
  GraphHarness harness(AnyView(split), {500, 300});
  harness.refresh();
  EXPECT_EQ(harness.frame("column").width, 280);
  EXPECT_EQ(harness.frame("pane").width, 220);
}

TEST(WorkbenchSplitPane, ADragMovesTheDividerAndReportsTheSizedPanesLengthWhenItEnds) {
  std::vector<double> reported;
  WorkbenchSplitPane split{.axis = Axis::horizontal,
                           .first = AnyView(Rectangle(blackColor).accessibilityIdentifier("first")),
                           .second = AnyView(Rectangle(whiteColor).accessibilityIdentifier("second")),
                           .sizedPane = WorkbenchSplitPane::SizedPane::second,
                           .minimum = 100,
                           .length = 200,
                           .maximum = 500,
                           .otherMinimum = 300,
                           .onResize = [&](double length) { reported.push_back(length); }};
  GraphHarness harness(AnyView(split), {800, 400});
  harness.refresh();
  EXPECT_EQ(harness.frame("second").width, 200);
  // The second pane is 200 wide in 800, so the divider is at 600. Moving it 100 points to the left
  // gives 300, since the sized pane lies on the right and grows against the direction of x.
  harness.graph.pointerPressed({600, 200});
  harness.graph.pointerDragged({500, 200});
  harness.refresh();
  EXPECT_EQ(harness.frame("second").width, 300);
  EXPECT_TRUE(reported.empty()) << "nothing is reported while the drag goes on";
  // The pointer alone would ask for 700. The first pane's minimum leaves 800 - 300 = 500, which is
  // also the pane's maximum, so 500 is both drawn and reported, once, at the release.
  harness.graph.pointerDragged({100, 200});
  harness.graph.pointerReleased({100, 200});
  harness.refresh();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], 500) << "the first pane keeps its 300 points";
  EXPECT_EQ(harness.frame("second").width, 500);
}

// Here the maximum of 600 lies above the 500 that the column's minimum allows, so the two limits
// can be told apart: a length held to the maximum alone would come out as 600.
TEST(WorkbenchSplitPane, AfterADragPastTheOtherPanesMinimumTheDividerIsGrabbedWhereItIsDrawn) {
  std::vector<double> reported;
  WorkbenchSplitPane split{.axis = Axis::horizontal,
                           .first = AnyView(Rectangle(blackColor).accessibilityIdentifier("column")),
                           .second = AnyView(Rectangle(whiteColor).accessibilityIdentifier("pane")),
                           .sizedPane = WorkbenchSplitPane::SizedPane::second,
                           .minimum = 100,
                           .length = 200,
                           .maximum = 600,
                           .otherMinimum = 300,
                           .onResize = [&](double length) { reported.push_back(length); }};
  GraphHarness harness(AnyView(split), {800, 400});
  harness.refresh();
  // Dragged far left: the pane may grow to 600, but the column keeps its 300.
  harness.graph.pointerPressed({600, 200});
  harness.graph.pointerDragged({400, 200});
  harness.refresh();
  // This position asks for 780 points. The maximum would cut that to 600, the column's minimum
  // cuts it further to 500, and the boundary stays at x = 300 while the pointer goes on to 20.
  harness.graph.pointerDragged({20, 200});
  harness.refresh();
  harness.graph.pointerReleased({20, 200});
  harness.refresh();
  EXPECT_EQ(harness.frame("pane").width, 500);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported.back(), 500) << "the length drawn, not the pointer's";
  // The divider is where the boundary is drawn, on both sides of it, and nowhere else.
  for (const double x : {298.0, 299.0, 301.0, 302.0}) EXPECT_EQ(harness.graph.cursor({x, 200}), Cursor::resizeLeftRight) << x;
  // The pointer was released here, far from the boundary, so the grab area must not have followed
  // it.
  EXPECT_NE(harness.graph.cursor({20, 200}), Cursor::resizeLeftRight);
  // And it is grabbed there again.
  harness.graph.pointerPressed({301, 200});
  // The press was one point beside the boundary, and what counts is the distance moved: 100 points
  // take the pane from 500 to 400. A length taken from the pointer's position would be 800 - 401 =
  // 399.
  harness.graph.pointerDragged({401, 200});
  harness.graph.pointerReleased({401, 200});
  harness.refresh();
  EXPECT_EQ(harness.frame("pane").width, 400);
  EXPECT_EQ(reported.back(), 400);
}

// The page is 2000 points wide and centred in a 600-point region, so it spills over both sides.
// Beside a rail the region's centre is 500 and the page reaches from -500 to 1500, right across
// the rail; the mirrored case covers the trailing pane in the same way.
TEST(WorkbenchSplitPane, APaneWiderThanItsRegionDrawsAndTakesClicksInsideItOnly) {
  struct Case {
    const char* what;
    WorkbenchSplitPane::SizedPane sized;
    double inBeside;  // a point in the pane beside the page
    Rect region;      // the page's region
  };
  for (const Case& c : {Case{"beside a rail", WorkbenchSplitPane::SizedPane::first, 100, {200, 0, 600, 400}},
                        Case{"beside a trailing pane", WorkbenchSplitPane::SizedPane::second, 700, {0, 0, 600, 400}}}) {
    SCOPED_TRACE(c.what);
    // A page far wider than the content area, centred in it.
    const AnyView page = Rectangle(whiteColor).frame(2000.0, 2000.0).accessibilityIdentifier("page");
    const AnyView beside = Rectangle(blackColor).accessibilityIdentifier("beside");
    // The page always goes to the pane that is not sized, so its region is what remains of 800
    // after the fixed 200.
    const bool firstSized = c.sized == WorkbenchSplitPane::SizedPane::first;
    WorkbenchSplitPane split{.axis = Axis::horizontal,
                             .first = firstSized ? beside : page,
                             .second = firstSized ? page : beside,
                             .sizedPane = c.sized,
                             .minimum = 200,
                             .length = 200,
                             .maximum = 400,
                             .otherMinimum = 300};
    GraphHarness harness(AnyView(split), {800, 400});
    harness.refresh();
    // The point lies in the neighbouring pane but also under the page's unclipped frame, so both
    // conditions matter: the neighbour is hit and the page is not.
    const auto hits = harness.graph.hitTest({c.inBeside, 200});
    const auto has = [&](const char* id) {
      return std::any_of(hits.begin(), hits.end(), [&](const Node* n) { return n->accessibility.identifier == id; });
    };
    EXPECT_TRUE(has("beside") && !has("page"));
    // The page's fill (2000 points wide) is drawn inside a clip to its region.
    std::vector<std::optional<Rect>> open;
    // `open` mirrors the nesting of the display list at the current item: a push adds an entry, a
    // pop removes the latest. Pushes that are not clips are entered as nullopt, so that their pops
    // do not remove a clip that is still in force.
    bool clipped = false;
    for (const auto& item : harness.graph.displayList().items) {
      // The range test relies on the push kinds standing side by side in the enum, from
      // pushTransform to pushMask.
      if (item.kind >= DisplayItem::Kind::pushTransform && item.kind <= DisplayItem::Kind::pushMask)
        open.push_back(item.kind == DisplayItem::Kind::pushClip ? std::optional<Rect>(item.rect) : std::nullopt);
      if (item.kind == DisplayItem::Kind::pop && !open.empty()) open.pop_back();
      // The width of 2000 picks out the page's fill. It counts as clipped when one of the clips
      // open around it equals the page's region exactly, at whatever depth.
      if (item.kind == DisplayItem::Kind::fillShape && item.rect.width == 2000)
        clipped = std::any_of(open.begin(), open.end(), [&](const std::optional<Rect>& r) { return r && *r == c.region; });
    }
    EXPECT_TRUE(clipped) << harness.graph.dump();
  }
}

// A trailing pane that keeps the widths its divider asks for.
struct RecordingPane final : RootViewPane {
  using RootViewPane::RootViewPane;
  std::vector<double> widths;
  // Records the request without passing it to the base class, so the test sees the number of
  // reports as well as their values.
  void resize(double width) override { widths.push_back(width); }
};

// A window as split views see it: the pointer and the primary button.
struct PointerWindow final : kivo_ui::SplitViewWindow {
  // The test writes both fields by hand, in step with the events it sends to the graph, because
  // the host reads the pointer from here and not from those events.
  bool buttonDown = false;
  std::optional<Point> location;
  bool isPrimaryButtonDown() const override { return buttonDown; }
  std::optional<Point> mouseLocation() const override { return location; }
  void setCursor(Cursor) override {}
};

TEST(WorkbenchMainContentView, ThePanesAndPanelEdgesCarryTheLibrarysDividersWhichPlaceAndReportThem) {
  PointerWindow window;
  // Declared before the harness so that it is destroyed after it, since the graph is given a raw
  // pointer to it. It can be filled just below, once there is a graph to pass to its constructor.
  std::unique_ptr<kivo_ui::SplitDividerViewHost> host;
  GraphHarness harness(EmptyView(), {1000, 700});
  host = std::make_unique<kivo_ui::SplitDividerViewHost>(harness.graph, window);
  // Comes before the real root is set, so the host is already in place when the dividers are first
  // built.
  harness.graph.setNativeViewHost(host.get());
  auto pane = std::make_shared<RecordingPane>("chat", true, AnyView(Rectangle(whiteColor).accessibilityIdentifier("chat")), 280, 320, 600);
  std::vector<double> heights;
  harness.graph.setRoot(AnyView(WorkbenchMainContentView{
      .contentView = AnyView(Rectangle(blackColor).accessibilityIdentifier("content")),
      .contentFooterView = AnyView(Rectangle(whiteColor).accessibilityIdentifier("footer")),
      .contentFooterHeight = provider_root_view::ContentFooterHeight(100, 200, infinity),
      .onContentFooterResize = [&](double height) { heights.push_back(height); },
      .trailingPane = pane}));
  // Refreshing and time take turns, because a refresh can schedule work that the clock must
  // release, and that work can call for another refresh. Eight rounds move the harness's clock on
  // by 160 ms; the last refresh takes up what the final step left.
  auto settle = [&] {
    for (int round = 0; round < 8; ++round) {
      harness.refresh();
      harness.main.advance(std::chrono::milliseconds(20));
    }
    harness.refresh();
  };
  // Keeps the window and the graph in agreement: position and button are set before the press, and
  // the button is let go before settling. The move goes through the midpoint, so it arrives as two
  // drag events with a refresh after each.
  auto drag = [&](Point from, Point to) {
    window.location = from;
    host->pointerMoved(from);
    window.buttonDown = true;
    harness.graph.pointerPressed(from);
    harness.graph.pointerDragged({(from.x + to.x) / 2, (from.y + to.y) / 2});
    harness.refresh();
    harness.graph.pointerDragged(to);
    harness.refresh();
    harness.graph.pointerReleased(to);
    window.buttonDown = false;
    settle();
  };
  settle();
  // The trailing pane's split and the panel's, each with its divider attached (the split views'
  // own shadows hidden).
  ASSERT_EQ(host->splitViews().size(), 2u);
  EXPECT_EQ(harness.frame("chat").width, 320);
  EXPECT_EQ(harness.frame("footer").height, 200);
  int splitShadows = 0, edgeStrips = 0;
  // Shadows are recognised by their gradient colours. Nodes without a shape, shapes without a fill
  // and fills of another kind all lead to a null gradient and are passed over.
  collectNodes(harness.graph.root(), [&](const Node& n) {
    const auto* shape = n.payloadAs<ShapeSpec>();
    const auto* gradient = shape && shape->fill ? std::get_if<LinearGradient>(&*shape->fill) : nullptr;
    if (!gradient) return;
    for (const Color& c : gradient->colors) {
      splitShadows += c == blackColor.withOpacity(0.08);
      edgeStrips += c == blackColor.withOpacity(0.04);
    }
  });
  EXPECT_EQ(splitShadows, 0);
  EXPECT_EQ(edgeStrips, 2) << "the column's trailing edge and the content's bottom edge";
  EXPECT_TRUE(heights.empty() && pane->widths.empty()) << "placing the dividers is no drag";
  // The chat column's divider reports the pane's width to the pane, the panel's its height.
  drag({680, 300}, {580, 300});
  EXPECT_EQ(pane->widths, std::vector<double>{420});
  // The footer's upper edge is at 700 - 200 = 500, and moving it to 400 asks for a height of 300.
  // At x = 300 the drag stays within the content column, clear of the pane.
  drag({300, 500}, {300, 400});
  EXPECT_EQ(heights, std::vector<double>{300});
  // Takes the views down while the host and its window still exist, instead of leaving that to the
  // destructors at the end of the test.
  harness.graph.setRoot(EmptyView());
  harness.refresh();
}

// The sides are swapped between the two checks, and both give 0.8 * 1000 = 800, so neither width
// nor height is preferred.
TEST(WorkbenchWelcomeView, TheGlowReachesFromTheCentreTo0Point8OfTheLongerSide) {
  EXPECT_EQ(welcomeGlowRadius(1000, 200), 800);
  EXPECT_EQ(welcomeGlowRadius(200, 1000), 800);
}

}  // namespace
}  // namespace kivo::workbench_root_view
