/*
 * Checks the menu bar registry, its item views and the model that counts its changes. The registry
 * keeps two separate lists, content and popup, and sends an event naming the list that changed.
 * The fixture records those events from the start, and tests clear them after setup to see only
 * the step in question. The last test lays the views out to measure real frames.
 */
#include <gtest/gtest.h>

#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "ProviderMenuBar/DefaultMenuBarProviding.hpp"

namespace kivo::provider_menu_bar {
namespace {

// The owner defaults to "p" and matters only to the removal test.
MenuBarContribution item(const std::string& id, std::int64_t order, const std::string& owner = "p") {
  return {id, id + " title", order, owner, [] { return ui_core::AnyView(); }};
}

std::vector<std::string> idsOf(const std::vector<MenuBarContribution>& items) {
  std::vector<std::string> ids;
  for (const auto& contribution : items) ids.push_back(contribution.id);
  return ids;
}

class MenuBarRegistryTests : public ::testing::Test {
 protected:
  std::shared_ptr<DefaultMenuBarProviding> registry = std::make_shared<DefaultMenuBarProviding>();
  std::vector<MenuBarEvent> events;
  // Must stay after registry and events, because it uses the first and its callback writes to the
  // second.
  std::shared_ptr<MenuBarObserverHandle> handle =
      registry->observe([this](MenuBarEvent event) { events.push_back(event); });
};

TEST_F(MenuBarRegistryTests, ListsSortByOrderThenIdAndAnnounceEverySet) {
  const std::vector<MenuBarContribution> items{item("b", 1), item("a", 1), item("c", 0)};
  registry->setContentItems(items);
  // "c" leads with order 0. "a" and "b" tie on order 1 and are sorted by ID, whatever order they
  // were passed in.
  EXPECT_EQ(idsOf(registry->contentItems()), (std::vector<std::string>{"c", "a", "b"}));
  registry->setContentItems(items);
  EXPECT_EQ(events, (std::vector<MenuBarEvent>{MenuBarEvent::contentItemsChanged, MenuBarEvent::contentItemsChanged}));
  EXPECT_TRUE(registry->popupItems().empty());

  // Setting a list keeps repeated IDs. Only the add methods filter them.
  registry->setPopupItems({item("d", 1), item("d", 1)});
  EXPECT_EQ(registry->popupItems().size(), 2u);
}

TEST_F(MenuBarRegistryTests, AddingKeepsTheFirstOfAnId) {
  registry->setPopupItems({item("b", 2)});
  events.clear();
  // The ID is taken, so the item is ignored along with its lower order, and nothing is announced.
  registry->addPopupItem(item("b", 0));
  EXPECT_TRUE(events.empty());
  registry->addPopupItem(item("a", 1));
  EXPECT_EQ(idsOf(registry->popupItems()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(events, std::vector<MenuBarEvent>{MenuBarEvent::popupItemsChanged});
  // IDs are unique per list: "a" in the popup list does not block "a" in the content list.
  registry->addContentItem(item("a", 1));
  EXPECT_EQ(idsOf(registry->contentItems()), std::vector<std::string>{"a"});
}

TEST_F(MenuBarRegistryTests, RemovalTouchesOnlyListsWithAMatch) {
  registry->setContentItems({item("c1", 0, "owner"), item("other", 0, "else")});
  registry->setPopupItems({item("p1", 0, "owner"), item("p2", 1, "owner")});
  events.clear();

  // The argument type picks the meaning: a string removes by owner, a set removes by item ID.
  registry->removeItems(std::string("nobody"));
  registry->removeItems(std::set<std::string>{});
  EXPECT_TRUE(events.empty());

  registry->removeItems(std::string("owner"));
  // One event per changed list, content first, even though two popup items are removed.
  EXPECT_EQ(events, (std::vector<MenuBarEvent>{MenuBarEvent::contentItemsChanged, MenuBarEvent::popupItemsChanged}));
  EXPECT_EQ(idsOf(registry->contentItems()), std::vector<std::string>{"other"});
  EXPECT_TRUE(registry->popupItems().empty());

  events.clear();
  // "other" is a content ID and "p9" matches nothing, so only the content list announces.
  registry->removeItems(std::set<std::string>{"other", "p9"});
  EXPECT_EQ(events, std::vector<MenuBarEvent>{MenuBarEvent::contentItemsChanged});
}

TEST_F(MenuBarRegistryTests, ItemViewsHoldTheListsAsTheyWereWhenMade) {
  registry->setContentItems({item("a", 0)});
  const auto contentView = registry->makeContentItemsView();
  const auto view = contentView.as<MenuBarItemsView>();
  // Emptying the registry after the view is made shows that the view kept its own copy of the
  // items.
  registry->setContentItems({});
  EXPECT_EQ(view->layout, MenuBarItemsView::Layout::contentRow);
  EXPECT_EQ(idsOf(view->items), std::vector<std::string>{"a"});
  EXPECT_EQ((registry->makePopupItemsView()).as<MenuBarItemsView>()->layout,
            MenuBarItemsView::Layout::popupStack);
}

TEST_F(MenuBarRegistryTests, RefreshModelCountsEventsWhileObserving) {
  // A model from make does not count until startObserving is called.
  auto model = MenuBarRefreshModel::make(registry);
  EXPECT_EQ(model->revision(), 0);
  model->startObserving();
  int announced = 0;
  auto willChange = model->observeWillChange([&] { ++announced; });
  registry->setContentItems({});
  registry->setPopupItems({});
  EXPECT_EQ(model->revision(), 2);
  EXPECT_EQ(announced, 2) << "views that observe the model hear of each change";
  model->stopObserving();
  registry->setContentItems({});
  EXPECT_EQ(model->revision(), 2);
  model->startObserving();
  registry->setContentItems({});
  // The change made while stopped is not caught up on, so the count goes from 2 to 3.
  EXPECT_EQ(model->revision(), 3);

  // A released model's observation stays registered but reaches nothing.
  model.reset();
  registry->setContentItems({});
}

TEST_F(MenuBarRegistryTests, AModelMadeByItsConstructorObservesAtOnceAndAReleasedOneIsLeftAlone) {
  {
    MenuBarRefreshModel model(registry);
    registry->setPopupItems({});
    model.startObserving();  // already observing: still one observation
    registry->setContentItems({});
    // A second observation would have counted the second set twice and given 3.
    EXPECT_EQ(model.revision(), 2);
  }
  registry->setContentItems({});  // the released model's callback stays and reaches nothing
  // The fixture's own observer hears all three sets, including the one after the model is
  // destroyed.
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(MenuBarRegistryTests, TheRegistryAnnouncesEverySetAfterStoringAndBeforeItsObservers) {
  std::vector<std::string> log;
  // The callback reads the registry itself, so the logged sizes show what is stored at that
  // moment. "changed:1/0" means the new content list is already in place, and "event" follows it.
  auto willChange = registry->observeWillChange([&] {
    log.push_back("changed:" + std::to_string(registry->contentItems().size()) + "/" +
                  std::to_string(registry->popupItems().size()));
  });
  auto observing = registry->observe([&](MenuBarEvent) { log.push_back("event"); });
  registry->setContentItems({item("a", 0)});
  registry->setPopupItems({item("b", 0), item("c", 0)});
  registry->setPopupItems(registry->popupItems());  // the same list still counts
  EXPECT_EQ(log, (std::vector<std::string>{"changed:1/0", "event", "changed:1/2", "event", "changed:1/2", "event"}));
}

TEST_F(MenuBarRegistryTests, AnEventReachesEveryoneRegisteredWhenItIsSent) {
  // Each of the two cancels the other: both hear the event that cancels them, neither a later one.
  int a = 0, b = 0;
  // Both handles are declared before either callback so that each can refer to the other. No event
  // may be sent until both are assigned.
  std::shared_ptr<MenuBarObserverHandle> first, second;
  first = registry->observe([&](MenuBarEvent) {
    ++a;
    second->cancel();
  });
  second = registry->observe([&](MenuBarEvent) {
    ++b;
    first->cancel();
  });
  registry->setContentItems({});
  // By now both observers are cancelled, so the counts stay at 1.
  registry->setContentItems({});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}

TEST_F(MenuBarRegistryTests, PopupItemsFillThePopoversWidthAndContentItemsSit4Apart) {
  auto tagged = [](const std::string& id, std::int64_t order) {
    // The ID is captured by copy because the builder runs after this helper has returned.
    return MenuBarContribution{id, id, order, "p", [id] { return ui_core::Rectangle(ui_core::blackColor).frame(20.0, 10.0).accessibilityIdentifier(id); }};
  };
  registry->setPopupItems({tagged("first", 0), tagged("second", 1)});
  ui_core::testing::GraphHarness popup(registry->makePopupItemsView(), {300, 200});
  EXPECT_EQ(popup.frame("first").width, 20) << "the item keeps its own frame inside the full-width row";
  // The row around the item takes the full 300 offered, while the item stays at 20.
  EXPECT_EQ(popup.find("first").parent->frame().width, 300);
  registry->setContentItems({tagged("a", 0), tagged("b", 1)});
  ui_core::testing::GraphHarness row(registry->makeContentItemsView(), {300, 40});
  // Measures the gap from the right edge of "a" to the left edge of "b", so the position of the
  // row itself does not matter.
  EXPECT_EQ(row.frame("b").x - row.frame("a").maxX(), 4);
}

}  // namespace
}  // namespace kivo::provider_menu_bar
