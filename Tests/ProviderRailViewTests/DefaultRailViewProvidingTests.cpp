// The rail: visible tabs and the active tab with the order of their events, a pending selection,
// sections seen only through the visibility publisher, bottom items, width owners and observers
// that end with their handles.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderRailView/DefaultRailViewProviding.hpp"
#include "ProviderRailView/RailView.hpp"
#include "Support/MemoryLengthStore.hpp"

using namespace kivo::provider_rail_view;

namespace {

// Turns rail events into short strings such as "tabs:3" or "active:-" and compares whole sequences
// of them, so a missing, extra or misplaced event fails a test. The fixture's rail shows the chat
// and project categories, which means a file tree tab can be in the list without being eligible as
// the active one. Taking the recorded strings also empties the list, so an expectation covers the
// calls made since the last take. Width tests put a memory store behind the rail, and the last
// test lays out the real view and walks its nodes.
std::string describe(const RailViewProvidingEvent& event) {
  // The visit needs an overload for every alternative of the event, so an alternative that none of
  // these accepts stops the build here instead of going unnoticed.
  struct Describe {
    std::string operator()(const rail_event::TabsChanged& e) const { return "tabs:" + std::to_string(e.tabs.size()); }
    std::string operator()(const rail_event::ActiveTabChanged& e) const { return "active:" + e.id.value_or("-"); }
    std::string operator()(const rail_event::VisibleCategoriesChanged& e) const {
      return "categories:" + std::to_string(e.categories.size());
    }
    std::string operator()(const rail_event::VisibleTabIDChanged& e) const { return "tabID:" + e.id.value_or("-"); }
    std::string operator()(const rail_event::VisibilityChanged& e) const {
      return e.hasVisibleTabs ? "visible" : "hidden";
    }
    std::string operator()(const rail_event::WidthChanged& e) const {
      // The cast drops any fraction, so 320.0 reads "width:320" and a width of 320.5 would read
      // the same.
      return "width:" + std::to_string(static_cast<int>(e.width.idealWidth()));
    }
    std::string operator()(const rail_event::BottomItemsChanged& e) const {
      return "bottom:" + std::to_string(e.items.size());
    }
    std::string operator()(const rail_event::DidAppear&) const { return "appear"; }
  };
  return std::visit(Describe{}, event);
}

RailTabItem tab(std::string id, RailViewCategory category, std::int64_t order, std::string title = {}) {
  return RailTabItem{std::move(id), category, std::move(title), "folder", order, {}};
}

struct RailTest : ::testing::Test {
  std::shared_ptr<DefaultRailViewProviding> rail = make({RailViewCategory::chat, RailViewCategory::project});
  std::vector<std::string> events;
  // Declared last because the observer writes to the event list through this fixture: the list has
  // to be built first and destroyed after the handle.
  std::shared_ptr<RailViewProvidingObserverHandle> handle = observe(rail);

  static std::shared_ptr<DefaultRailViewProviding> make(std::set<RailViewCategory> categories,
                                                        std::shared_ptr<RailViewWidthStoring> store = nullptr) {
    return std::make_shared<DefaultRailViewProviding>(std::move(categories), std::nullopt, std::move(store));
  }
  std::shared_ptr<RailViewProvidingObserverHandle> observe(const std::shared_ptr<DefaultRailViewProviding>& target) {
    return target->observe([this](const RailViewProvidingEvent& event) { events.push_back(describe(event)); });
  }
  // Hands out what was recorded and leaves an empty list behind, so a test can also call it just
  // to discard the events of its setup.
  std::vector<std::string> take() { return std::exchange(events, {}); }
};

}  // namespace

TEST_F(RailTest, ANewRailIsEmptyAndItsPublishersReplay) {
  EXPECT_TRUE(rail->tabs().empty());
  EXPECT_EQ(rail->activeTabID(), std::nullopt);
  EXPECT_FALSE(rail->hasVisibleTabs());
  EXPECT_EQ(rail->railWidth(), RailViewWidth::defaultWidth());
  std::vector<bool> seen;
  auto subscription = rail->railVisibilityPublisher()->subscribe([&](const bool& value) { seen.push_back(value); });
  // The value arrives during the subscribe call itself, before anything has changed on the rail.
  EXPECT_EQ(seen, std::vector<bool>{false});
  rail->setSections({RailSectionItem{"s", 0, {}}});
  EXPECT_EQ(seen, (std::vector<bool>{false, true})) << "sections count for the publisher";
  EXPECT_FALSE(rail->hasVisibleTabs());
  EXPECT_TRUE(take().empty()) << "sections send no event";
}

TEST_F(RailTest, TabsOfAVisibleCategoryActivateTheFirstByOrderWithEventsInOrder) {
  // By order the list becomes files(0), a(1), c(1), b(2). The first entry belongs to a category
  // that is not shown, so the active tab is the next one, a.
  rail->setTabs({tab("files", RailViewCategory::fileTree, 0), tab("b", RailViewCategory::chat, 2),
                 tab("a", RailViewCategory::chat, 1), tab("c", RailViewCategory::chat, 1)});
  EXPECT_EQ(take(), (std::vector<std::string>{"tabs:4", "active:a", "visible"}));
  EXPECT_EQ(rail->tabs()[1].id, "a");
  EXPECT_EQ(rail->tabs()[2].id, "c") << "equal orders keep their input order";

  // The title of a is new, but the sorted ids are still files, a, c, b. The comparison is on ids,
  // so an observer is not told about a changed title.
  rail->setTabs({tab("files", RailViewCategory::fileTree, 0), tab("a", RailViewCategory::chat, 1, "renamed"),
                 tab("c", RailViewCategory::chat, 1), tab("b", RailViewCategory::chat, 2)});
  EXPECT_TRUE(take().empty()) << "the same id sequence sends no tabsChanged";

  // Removing the active tab moves on to the first one still visible. Visible tabs remain
  // throughout, so no visibility event joins the two.
  rail->removeTabs({"a"});
  EXPECT_EQ(take(), (std::vector<std::string>{"tabs:3", "active:c"}));

  // The tab list is untouched, but a, b and c type tabs drop out of view and files comes in.
  // Something is visible before and after, so "visible" is not sent again.
  rail->setVisibleCategories({RailViewCategory::fileTree});
  EXPECT_EQ(take(), (std::vector<std::string>{"categories:1", "active:files"}));
  // No tab has this category, so the active id is cleared and only now does the visibility flip.
  rail->setVisibleCategories({RailViewCategory::design});
  EXPECT_EQ(take(), (std::vector<std::string>{"categories:1", "active:-", "hidden"}));
}

TEST_F(RailTest, AVisibleTabIDNarrowsUntilTheCategoriesAreSetAgain) {
  rail->setTabs({tab("a", RailViewCategory::chat, 1), tab("b", RailViewCategory::chat, 2)});
  take();
  // Narrowing to b hides a, which was active, so the active tab has to move as well. The narrowing
  // is announced before its effect.
  rail->setVisibleTabID("b");
  EXPECT_EQ(take(), (std::vector<std::string>{"tabID:b", "active:b"}));
  rail->setVisibleTabID("b");
  EXPECT_TRUE(take().empty());

  // Handing back the same set is not a no-op here: it lifts the narrowing and sends both events.
  // The call after it finds nothing to lift and stays silent.
  rail->setVisibleCategories(rail->visibleCategories());
  EXPECT_EQ(take(), (std::vector<std::string>{"categories:2", "tabID:-"}));
  // With a visible again, b keeps its place, because an active tab that is still visible is not
  // replaced by the first by order.
  EXPECT_EQ(rail->activeTabID(), "b");
  rail->setVisibleCategories(rail->visibleCategories());
  EXPECT_TRUE(take().empty());
}

TEST_F(RailTest, ASelectionOfATabNotThereYetWaitsAndHidesActiveChangesMeanwhile) {
  // The id is remembered although no tab has it yet, and nothing is sent until that tab arrives.
  rail->selectTab("later");
  EXPECT_TRUE(take().empty());

  rail->setTabs({tab("first", RailViewCategory::chat, 0)});
  EXPECT_EQ(take(), (std::vector<std::string>{"tabs:1", "visible"})) << "active moved to first, unannounced";
  EXPECT_EQ(rail->activeTabID(), "first");

  // The arrival of the awaited tab completes the selection, so it becomes active ahead of the
  // lower-ordered first. The second item repeats a present id and is passed over, its order 9
  // included.
  rail->addTabs({tab("later", RailViewCategory::project, 5), tab("first", RailViewCategory::chat, 9)});
  EXPECT_EQ(take(), (std::vector<std::string>{"tabs:2", "active:later"}));
  EXPECT_EQ(rail->tabs().size(), 2u) << "a present id wins";

  rail->activateTab("later");
  // Unlike a selection, activating an unknown id leaves nothing waiting; activating the tab that
  // is already active is silent too.
  rail->activateTab("unknown");
  EXPECT_TRUE(take().empty());
  rail->activateTab("first");
  EXPECT_EQ(take(), (std::vector<std::string>{"active:first"}));
  // Selecting nothing clears the active tab even though two tabs are visible, so there is no
  // "hidden" event beside it.
  rail->selectTab(std::nullopt);
  EXPECT_EQ(take(), (std::vector<std::string>{"active:-"}));
}

TEST_F(RailTest, BottomItemsAnnounceADifferentIDSequenceAsHandedIn) {
  rail->setBottomItems({RailBottomItem{"x", 1, std::nullopt, {}}, RailBottomItem{"y", 2, 30.0, {}}});
  EXPECT_EQ(take(), (std::vector<std::string>{"bottom:2"}));
  // The incoming ids y, x are compared with the stored x, y before sorting, which is why an event
  // goes out for a list that ends up the same.
  rail->setBottomItems({RailBottomItem{"y", 2, 30.0, {}}, RailBottomItem{"x", 1, std::nullopt, {}}});
  EXPECT_EQ(take(), (std::vector<std::string>{"bottom:2"})) << "reversed input differs, though stored the same";
  EXPECT_EQ(rail->bottomItems().front().id, "x");
  // An id that is already there is not added again, so the order 0 of this item is not taken over
  // and no event is sent.
  rail->addBottomItems({RailBottomItem{"x", 0, std::nullopt, {}}});
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(rail->hasBottomItems());
}

TEST_F(RailTest, AWidthOwnerBringsItsStoredWidthAndSavesEveryResize) {
  rail->resizeRail(300);
  EXPECT_EQ(rail->railWidth(), RailViewWidth::defaultWidth()) << "no owner, no change";

  auto store = std::make_shared<kivo::test::MemoryLengthStore>();
  store->values["chat"] = 320;
  std::vector<double> published;
  auto subscription = rail->railWidthPublisher()->subscribe(
      [&](const RailViewWidth& width) { published.push_back(width.idealWidth()); });

  // The stored 320 replaces the default ideal of 240, while the bounds 180 and 400 come from the
  // default passed in.
  rail->activateWidthOwner("chat", store, RailViewWidth::defaultWidth());
  EXPECT_EQ(rail->railWidth(), RailViewWidth(180, 320, 400));
  // The request is clamped to the upper bound before it is saved, so the store receives 400 and
  // not 1000.
  rail->resizeRail(1000);
  EXPECT_EQ(rail->railWidth(), RailViewWidth(180, 400, 400));
  EXPECT_EQ(store->values["chat"], 400);
  // The width is 400 already, so neither an event nor a published value follows. The next call
  // names an owner that is not active and changes nothing.
  rail->resizeRail(400);
  rail->deactivateWidthOwner("someone else");
  EXPECT_EQ(take(), (std::vector<std::string>{"width:320", "width:400"}));

  rail->deactivateWidthOwner("chat");
  EXPECT_EQ(rail->railWidth(), RailViewWidth::defaultWidth());
  EXPECT_EQ(store->values["chat"], 400) << "the saved width stays";
  // The first 240 is the replay at subscription, 320 the activation, 400 the resize, and the last
  // 240 the return to the default when the owner left.
  EXPECT_EQ(published, (std::vector<double>{240, 320, 400, 240}));

  store->values["tree"] = 100;
  // A stored width below the minimum is lifted to it: 100 becomes 180.
  rail->activateWidthOwner("tree", store, RailViewWidth::defaultWidth());
  EXPECT_EQ(rail->railWidth().idealWidth(), 180);
  // Not a number resolves to the lower bound, so the store ends up with 180 and never with a value
  // that cannot be compared.
  rail->resizeRail(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(store->values["tree"], 180);

  auto withDefault = make({}, store);
  withDefault->activateWidthOwner("chat", RailViewWidth::defaultWidth());
  EXPECT_EQ(withDefault->railWidth().idealWidth(), 400) << "an owner without a store uses the default store";
  // An empty owner is ignored as a whole. Had it been accepted, the bounds of 10 would have forced
  // the width to 10.
  withDefault->activateWidthOwner("", RailViewWidth(10, 10, 10));
  EXPECT_EQ(withDefault->railWidth().idealWidth(), 400);
}

TEST_F(RailTest, ObserversEndWithTheirHandlesAndACancelDuringADeliverySkipsTheRest) {
  std::vector<std::string> order;
  // Declared before the first observer because that one captures it by reference; it is filled in
  // before the notification that uses it.
  std::shared_ptr<RailViewProvidingObserverHandle> second;
  auto first = rail->observe([&](const RailViewProvidingEvent&) {
    order.push_back("first");
    second->cancel();
  });
  second = rail->observe([&](const RailViewProvidingEvent&) { order.push_back("second"); });
  // Observers are called in the order they subscribed, so first runs while second is still due.
  // The cancel has to count at once, within the delivery already under way.
  rail->notify(rail_event::DidAppear{});
  EXPECT_EQ(order, std::vector<std::string>{"first"});
  second->cancel();

  handle.reset();
  take();
  rail->notify(rail_event::DidAppear{});
  EXPECT_TRUE(events.empty());

  const auto made = rail->makeRailView();
  auto view = made.as<RailView>();
  // The view holds the very rail that made it, compared by address.
  EXPECT_EQ(view->provider.get(), rail.get());
}

TEST_F(RailTest, TheTabBarCastsTheMediumShadowUnderItsBottomDivider) {
  kivo::platform::async::ScopedMainActor main;
  rail->setTabs({tab("a", RailViewCategory::chat, 1, "A"), tab("b", RailViewCategory::chat, 2, "B")});
  kivo::ui_core::ViewGraph graph(rail->makeRailView());
  graph.layout({260, 600});
  std::vector<kivo::ui_core::ShadowStyle> shadows;
  std::size_t dividers = 0;
  // A std::function because the lambda calls itself by name, which a lambda declared with auto
  // cannot do in its own initialiser.
  std::function<void(const kivo::ui_core::Node&)> visit = [&](const kivo::ui_core::Node& node) {
    for (const auto& effect : node.effects)
      if (effect.kind == kivo::ui_core::Effect::Kind::shadow) shadows.push_back(effect.shadow);
    if (node.viewType && *node.viewType == typeid(kivo::kivo_ui::AppDivider)) ++dividers;
    for (const auto& child : node.children) visit(*child);
  };
  visit(graph.root());
  // The list covers the whole tree, so this also demands that no second shadow is cast anywhere in
  // the rail.
  EXPECT_EQ(shadows, std::vector{kivo::kivo_ui::shadow(kivo::kivo_ui::AppShadowLevel::md)});
  // Pins the numbers behind the medium level, so a change to the theme shows up here even though
  // the comparison above would still hold.
  EXPECT_EQ(shadows.front(), (kivo::ui_core::ShadowStyle{kivo::ui_core::blackColor.withOpacity(0.06), 6, 0, 3}));
  // A lower bound, because other parts of the rail may draw dividers of their own.
  EXPECT_GE(dividers, 1u);
}
