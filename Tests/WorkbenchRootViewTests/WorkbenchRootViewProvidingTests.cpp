// The workbench root layout: the presence rule for region views, the rail region following the
// rail service (visibility, content, width one main-actor turn later), the trailing pane by
// identity, the main-content test and the activity bar binding, all reached through the contract.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderActivityBar/DefaultActivityBarProviding.hpp"
#include "ProviderRailView/DefaultRailViewProviding.hpp"
#include "WorkbenchRootView/WorkbenchRootViewProviding.hpp"
#include "Support/NamedView.hpp"

using namespace kivo::workbench_root_view;
using kivo::provider_activity_bar::DefaultActivityBarProviding;
using kivo::provider_rail_view::DefaultRailViewProviding;
using kivo::provider_rail_view::RailSectionItem;
using kivo::provider_rail_view::RailTabItem;
using kivo::provider_rail_view::RailViewCategory;
using kivo::provider_rail_view::RailViewWidth;
using kivo::provider_root_view::RootViewEvent;
using kivo::provider_root_view::RootViewPane;
using kivo::provider_root_view::RootViewProviding;
using kivo::ui_core::AnyView;
using Kind = RootViewEvent::Kind;

namespace {

AnyView view(std::string name) { return kivo::testing::namedView(std::move(name)); }
// A null view has no name to read, so it is answered here before the helper is called.
std::string nameOf(const AnyView& v) { return v ? kivo::testing::nameOf(v) : "none"; }

// Turns an event into a short word so that whole sequences can be compared as lists. The flag and
// the width are dereferenced just in the cases whose kind carries them. The width is cut to a
// whole number, so an ideal width of 200.0 reads "width:200". A kind without a case becomes
// "other" and makes an exact list comparison fail instead of vanishing.
std::string describe(const RootViewEvent& event) {
  switch (event.kind) {
    case Kind::railViewVisibilityChanged:
      return *event.flag ? "railShown" : "railHidden";
    case Kind::railViewChanged:
      return "railView";
    case Kind::railWidthChanged:
      return "width:" + std::to_string(static_cast<int>(event.railWidth->idealWidth()));
    case Kind::contentViewChanged:
      return "content";
    case Kind::trailingPaneChanged:
      return "pane";
    case Kind::activityBarViewChanged:
      return "activityBar";
    default:
      return "other";
  }
}

struct WorkbenchTest : ::testing::Test {
  // Declared first so that it is destroyed last: the main actor is in place before the provider is
  // built and outlasts the provider, the event list and the observer handle.
  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<WorkbenchRootViewProviding> workbench = std::make_shared<WorkbenchRootViewProviding>(
      WorkbenchLayoutConfiguration::defaultConfiguration(), "com.vorlane.kivo.provider-root-view");
  // Everything goes through the contract, so the overrides must be reached by virtual calls.
  RootViewProviding& root = *workbench;
  // Must stay above the handle. The observer appends to this list, and members are destroyed in
  // reverse order, so the handle goes while the list still exists.
  std::vector<std::string> events;
  std::shared_ptr<kivo::provider_root_view::RootViewObserverHandle> handle =
      root.observe([this](const RootViewEvent& event) { events.push_back(describe(event)); });

  // Returns the events seen so far and leaves the list empty, so each check covers what happened
  // since the previous one.
  std::vector<std::string> take() { return std::exchange(events, {}); }

  // Only the chat category is visible at the start, so a tab of another category would not count
  // as shown.
  static std::shared_ptr<DefaultRailViewProviding> makeRail() {
    return std::make_shared<DefaultRailViewProviding>(std::set<RailViewCategory>{RailViewCategory::chat}, std::nullopt,
                                                      nullptr);
  }
};

}  // namespace

TEST_F(WorkbenchTest, ANewProviderCarriesItsLayoutAndStartsWithRailContent) {
  EXPECT_EQ(workbench->activityBarProvider(), nullptr);
  // With no rail bound yet, the provider assumes there is content; binding a rail replaces this
  // with the rail's real state.
  EXPECT_TRUE(workbench->hasRailContent());
  EXPECT_TRUE(root.isRailViewVisible());
  EXPECT_EQ(workbench->layout(), WorkbenchLayoutConfiguration::defaultConfiguration());
  EXPECT_EQ(workbench->logger().subsystem(), "com.vorlane.kivo.provider-root-view");
  EXPECT_EQ(workbench->logger().category(), "WorkbenchRootView");
}

TEST_F(WorkbenchTest, AShownViewStaysUntilNoneIsSetFirst) {
  root.setContentView(view("first"));
  // Ignored, because a view is already shown, and no event is sent. The three events below come
  // from setting "first", clearing it, and setting "second" again.
  root.setContentView(view("second"));
  EXPECT_EQ(nameOf(root.contentView()), "first");
  root.setContentView(nullptr);
  root.setContentView(view("second"));
  EXPECT_EQ(nameOf(root.contentView()), "second");
  EXPECT_EQ(take(), (std::vector<std::string>{"content", "content", "content"}));
}

TEST_F(WorkbenchTest, TheTrailingPaneIsComparedByIdentity) {
  auto pane = std::make_shared<RootViewPane>("chat", true, view("column"), 300, 400, 600);
  // There is no pane yet, so clearing it changes nothing and sends nothing. The same pane set
  // twice sends one event, while a new object with equal fields sends another, which makes two in
  // all.
  root.setTrailingPane(nullptr);
  root.setTrailingPane(pane);
  root.setTrailingPane(pane);
  root.setTrailingPane(std::make_shared<RootViewPane>("chat", true, view("column"), 300, 400, 600));
  EXPECT_EQ(take(), (std::vector<std::string>{"pane", "pane"}));
}

TEST_F(WorkbenchTest, ARailViewComesBackWithTheVisibilityItLastHad) {
  root.setRailView(view("rail"));
  root.setRailViewVisible(false);
  // Repeating the current visibility is silent, so the list below holds a single "railHidden".
  root.setRailViewVisible(false);
  root.setRailView(nullptr);
  root.setRailView(view("rail"));
  EXPECT_FALSE(root.isRailViewVisible());
  EXPECT_EQ(take(), (std::vector<std::string>{"railView", "railHidden", "railView", "railView"}));

  root.setRailViewVisible(true);
  // Removing the view hides the region but keeps the remembered visibility, here shown. Setting a
  // view again restores it, and the "railShown" event then comes before the "railView" event.
  root.setRailView(nullptr);
  EXPECT_FALSE(root.isRailViewVisible()) << "hidden without an event";
  root.setRailView(view("rail"));
  EXPECT_TRUE(root.isRailViewVisible());
  EXPECT_EQ(take(), (std::vector<std::string>{"railShown", "railView", "railShown", "railView"}));
}

// Content and visibility are separate answers: sections or a visible tab count as content, but the
// region shows only when a tab belongs to a visible category.
TEST_F(WorkbenchTest, TheRailBindingFollowsContentAndVisibilityAndEndsWithTheRail) {
  auto rail = makeRail();
  rail->setSections({RailSectionItem{"s", 0, {}}});
  root.bindRailVisibility(rail);
  EXPECT_TRUE(workbench->hasRailContent()) << "sections count as content";
  EXPECT_FALSE(root.isRailViewVisible()) << "but not as visible tabs";

  rail->setTabs({RailTabItem{"t", RailViewCategory::chat, "T", "x", 0, {}}});
  EXPECT_TRUE(root.isRailViewVisible());
  rail->setSections({});
  // With the sections gone, the chat tab is the last content left. Switching the visible category
  // to design filters it out, so content and visibility both turn false without the tab being
  // removed.
  rail->setVisibleCategories({RailViewCategory::design});
  EXPECT_FALSE(workbench->hasRailContent());
  EXPECT_FALSE(root.isRailViewVisible());

  rail->setVisibleCategories({RailViewCategory::chat});
  EXPECT_TRUE(workbench->hasRailContent());
  // The binding does not keep the rail alive. No rail event reports its end, so the state is
  // refreshed by hand before it is read.
  rail.reset();
  workbench->refreshRailContentState();
  EXPECT_FALSE(workbench->hasRailContent());
}

TEST_F(WorkbenchTest, RailWidthsArriveOneMainActorTurnAfterTheRailsEvent) {
  auto rail = makeRail();
  std::vector<double> requested;
  root.bindRailWidth(rail, [&](double width) { requested.push_back(width); });
  EXPECT_TRUE(take().empty()) << "the first width comes without an event";

  // The rail changes at once, but the root still reports the default width until the main actor
  // runs. The update then arrives as one event with the ideal width, 200.
  rail->activateWidthOwner("owner", RailViewWidth(100, 200, 300));
  EXPECT_EQ(root.railWidth(), RailViewWidth::defaultWidth());
  EXPECT_TRUE(events.empty());
  main.runUntilIdle();
  EXPECT_EQ(root.railWidth(), RailViewWidth(100, 200, 300));
  EXPECT_EQ(take(), std::vector<std::string>{"width:200"});

  // A resize asked of the workbench goes to the callback given at binding; the callback here just
  // records 250 and does not resize the rail.
  workbench->resizeRail(250);
  EXPECT_EQ(requested, std::vector<double>{250});

  // Queues one more width update, then drops the provider before the queue runs. From the reset
  // on, the fixture's root reference must not be used, as it refers to the same object.
  rail->resizeRail(260);
  workbench.reset();
  handle.reset();
  main.runUntilIdle();  // the queued update finds the provider gone and does nothing
}

TEST_F(WorkbenchTest, MainContentCountsHeaderContentShownFooterAndVisiblePane) {
  EXPECT_FALSE(workbench->hasMainContent());
  root.setContentFooterView(view("footer"));
  root.setContentFooterViewHidden(true);
  EXPECT_FALSE(workbench->hasMainContent()) << "a hidden footer alone";
  auto pane = std::make_shared<RootViewPane>("chat", false, view("column"), 1, 2, 3);
  root.setTrailingPane(pane);
  EXPECT_FALSE(workbench->hasMainContent()) << "an invisible pane";
  // The pane is shared, so changing it in place is enough: the answer is worked out from its
  // present state, without setting the pane again.
  pane->setVisible(true);
  EXPECT_TRUE(workbench->hasMainContent());
  // The pane is taken away first and the footer is still hidden, so the content view is the one
  // thing left that can make the answer true.
  root.setTrailingPane(nullptr);
  root.setContentView(view("content"));
  root.setContentViewHidden(true);
  EXPECT_TRUE(workbench->hasMainContent()) << "the content's hidden flag does not count";
}

TEST_F(WorkbenchTest, TheActivityBarBindingKeepsAShownViewAndNoneRemovesIt) {
  auto first = std::make_shared<DefaultActivityBarProviding>();
  auto second = std::make_shared<DefaultActivityBarProviding>();
  workbench->setActivityBarProvider(first);
  const auto shown = root.activityBarView();
  ASSERT_NE(shown, nullptr);
  // Swaps the bound provider but not the view: the region already shows one, and the rule that a
  // shown view stays applies here too. The swap sends no event, so the two below come from the
  // first binding and the removal.
  workbench->setActivityBarProvider(second);
  EXPECT_EQ(workbench->activityBarProvider(), second);
  EXPECT_EQ(root.activityBarView(), shown);
  workbench->setActivityBarProvider(nullptr);
  EXPECT_EQ(root.activityBarView(), nullptr);
  EXPECT_EQ(take(), (std::vector<std::string>{"activityBar", "activityBar"}));

  const auto composed = root.makeComposedContentView();
  auto host = composed.as<WorkbenchOverlayHostView>();
  EXPECT_EQ(host->provider, workbench);
  EXPECT_EQ(host->revision, 0u);
}
