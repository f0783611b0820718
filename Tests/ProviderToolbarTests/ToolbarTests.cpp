// The toolbar and the navigation bar: registration order, category hiding by several sources,
// owner inference from plugin ids, and when each sends its change.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProviderToolbar/DefaultToolbarProviding.hpp"
#include "ProviderToolbar/IOSNavigationBarProviding.hpp"

using namespace kivo::provider_toolbar;

namespace {

ToolbarItem item(std::string id, std::int64_t order, std::string title = {},
                 ToolbarItemCategory category = ToolbarItemCategory::chat) {
  return ToolbarItem{std::move(id), std::move(title), ToolbarPlacement::trailing, category, std::nullopt, order, {}};
}

template <class Items>
std::vector<std::string> ids(const Items& items) {
  std::vector<std::string> result;
  for (const auto& entry : items) result.push_back(entry.id);
  return result;
}

struct ToolbarTest : ::testing::Test {
  std::shared_ptr<DefaultToolbarProviding> toolbar =
      std::make_shared<DefaultToolbarProviding>(allToolbarItemCategorySet());
  std::vector<ToolbarEvent> events;
  std::shared_ptr<ToolbarObserverHandle> handle = toolbar->observe([this](ToolbarEvent e) { events.push_back(e); });
};

}  // namespace

TEST(ToolbarCategoryTest, RawValuesAreTheCaseNames) {
  EXPECT_EQ(allToolbarItemCategories().size(), 7u);
  for (auto category : allToolbarItemCategories())
    EXPECT_EQ(toolbarItemCategoryFromString(toString(category)), category);
  EXPECT_EQ(toolbarItemCategoryFromString("Global"), std::nullopt);
}

TEST_F(ToolbarTest, RegistrationKeepsPresentItemsAndSortsStablyWhileTheSetterStoresAsGiven) {
  toolbar->registerItems({item("a", 1, "first")});
  toolbar->registerItems({item("b", 1), item("a", 0, "again")});
  EXPECT_EQ(ids(toolbar->toolbarItems()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(toolbar->toolbarItems().front().title, "first");

  toolbar->registerItems({item("d", 5), item("c", 5)});
  EXPECT_EQ(ids(toolbar->toolbarItems()), (std::vector<std::string>{"a", "b", "d", "c"}));

  toolbar->setToolbarItems({item("z", 9), item("y", 1), item("z", 9)});
  EXPECT_EQ(ids(toolbar->toolbarItems()), (std::vector<std::string>{"z", "y", "z"}));
  toolbar->registerItems({});
  EXPECT_EQ(ids(toolbar->toolbarItems()), (std::vector<std::string>{"y", "z", "z"}));
  toolbar->unregisterItems({"missing"});
  EXPECT_EQ(events, std::vector<ToolbarEvent>(6, ToolbarEvent::toolbarItemsChanged)) << "every call announces";
}

TEST_F(ToolbarTest, TheOwnerIsTheLongestKnownPluginIDFollowedByADot) {
  toolbar->setToolbarItems({item("p.q.r.run", 0), item("p.q.run", 0), item("p.q.r", 0), item("x.run", 0)});
  auto owned = item("free", 0);
  owned.ownerPluginID = "p.q.r";
  toolbar->registerItems({owned});
  events.clear();

  toolbar->updatePluginStates({"p.q", "p.q.r"}, {"p.q.r"});
  EXPECT_EQ(ids(toolbar->visibleToolbarItems()), (std::vector<std::string>{"p.q.run", "p.q.r", "x.run"}));
  toolbar->updatePluginStates({"p.q", "p.q.r"}, {"p.q.r"});
  EXPECT_EQ(events, std::vector<ToolbarEvent>{ToolbarEvent::toolbarItemsChanged}) << "unchanged states send nothing";
}

TEST_F(ToolbarTest, ACategoryHiddenByTwoSourcesShowsAgainOnlyWhenBothClear) {
  toolbar->setToolbarItems(
      {item("c", 0, "", ToolbarItemCategory::chat), item("g", 0, "", ToolbarItemCategory::global)});
  events.clear();
  toolbar->setHiddenCategories({ToolbarItemCategory::chat}, "first");
  toolbar->setHiddenCategories({ToolbarItemCategory::chat}, "second");
  toolbar->setHiddenCategories({}, "first");
  EXPECT_FALSE(toolbar->visibleCategories().contains(ToolbarItemCategory::chat));
  EXPECT_EQ(ids(toolbar->visibleToolbarItems()), std::vector<std::string>{"g"});
  toolbar->setHiddenCategories({}, "second");
  EXPECT_TRUE(toolbar->visibleCategories().contains(ToolbarItemCategory::chat));
  EXPECT_EQ(events, std::vector<ToolbarEvent>(2, ToolbarEvent::visibleCategoriesChanged));

  toolbar->setBaseVisibleCategories(allToolbarItemCategorySet());
  EXPECT_EQ(events.size(), 2u);
  toolbar->setBaseVisibleCategories({ToolbarItemCategory::global, ToolbarItemCategory::project});
  EXPECT_EQ(ids(toolbar->categoryVisibleToolbarItems()), std::vector<std::string>{"g"});
  toolbar->setBaseVisibleCategories({});
  EXPECT_TRUE(toolbar->visibleToolbarItems().empty());
}

TEST_F(ToolbarTest, HandlesKeepDeliveringUntilCancelled) {
  int released = 0;
  (void)toolbar->observe([&](ToolbarEvent) { ++released; });
  handle->cancel();
  handle->cancel();
  toolbar->setToolbarItems({});
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(released, 1);

  const auto made = toolbar->makeToolbarView();
  auto view = made.as<ToolbarView>();
  EXPECT_EQ(view->provider, toolbar);
  EXPECT_EQ(view->barHeight, 44);
  EXPECT_EQ(view->trafficLightReserve, 76);
}

TEST(NavigationBarTest, PublishesListsAlwaysAndCategoriesAndPluginStatesOnlyOnChange) {
  DefaultIOSNavigationBarProviding bar({ToolbarItemCategory::chat, ToolbarItemCategory::global});
  int changes = 0;
  auto handle = bar.observeWillChange([&] { ++changes; });
  auto entry = [](std::string id, std::int64_t order) {
    return IOSNavigationBarItem{
        std::move(id), "", IOSNavigationBarPlacement::principal, ToolbarItemCategory::chat, std::nullopt, order, {}};
  };

  bar.registerItems({entry("p.run", 2), entry("b", 1)});
  bar.registerItems({entry("b", 0)});
  EXPECT_EQ(ids(bar.navigationBarItems()), (std::vector<std::string>{"b", "p.run"}));
  EXPECT_EQ(changes, 2) << "a registration of a present id still republishes";

  bar.setHiddenCategories({ToolbarItemCategory::design}, "source");
  EXPECT_EQ(changes, 2) << "no visible change, nothing published";
  bar.setHiddenCategories({ToolbarItemCategory::chat}, "source");
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(bar.visibleNavigationBarItems().empty());
  bar.setHiddenCategories({}, "source");

  changes = 0;
  bar.updatePluginStates({"p"}, {"p"});
  bar.updatePluginStates({"p"}, {"p"});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ids(bar.visibleNavigationBarItems()), std::vector<std::string>{"b"});
  EXPECT_EQ(ids(bar.categoryVisibleNavigationBarItems()), (std::vector<std::string>{"b", "p.run"}));
}
